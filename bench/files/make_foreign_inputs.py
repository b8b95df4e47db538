"""Writes the benchmark's foreign files with an encoder of its own (not the program's writers):
a 20,000-point JCAMP-DX infrared spectrum in DIF/DUP form with Y checks, and a new-format SPC
file of 100 subfiles of 1024 float values on one even axis.

Usage: python3 make_foreign_inputs.py FOLDER"""
import math
import os
import struct
import sys

SQZ_POS, SQZ_NEG = "@ABCDEFGHI", "@abcdefghi"
DIF_POS, DIF_NEG = "%JKLMNOPQR", "%jklmnopqr"
DUP = "STUVWXYZs"


def sqz(v):
    s = str(abs(v))
    return (SQZ_POS if v >= 0 else SQZ_NEG)[int(s[0])] + s[1:]


def dif(v):
    s = str(abs(v))
    return (DIF_POS if v >= 0 else DIF_NEG)[int(s[0])] + s[1:]


def dup(n):
    s = str(n)
    return DUP[int(s[0]) - 1] + s[1:]


def spectrum(n):
    # Bands on a sloping baseline with flat stretches, as integers (YFACTOR scales them).
    y = []
    for i in range(n):
        v = 2000 + i // 40
        for centre, width, height in ((3000, 80, 30000), (9000, 300, 12000), (15000, 40, 50000)):
            v += height * math.exp(-((i - centre) / width) ** 2)
        if 5000 <= i < 6000:
            v = 7000  # a saturated stretch: long DUP runs
        y.append(int(round(v)))
    return y


def difdup_lines(y, first_x, delta_x, per_line=16):
    lines = []
    start = 0
    n = len(y)
    while start < n:
        end = min(start + per_line, n)
        anchor = start - 1 if start > 0 else 0  # the Y check repeats the previous last value
        tokens = [sqz(y[anchor])]
        diffs = [y[i] - y[i - 1] for i in range(anchor + 1, end)]
        k = 0
        while k < len(diffs):
            run = 1
            while k + run < len(diffs) and diffs[k + run] == diffs[k]:
                run += 1
            tokens.append(dif(diffs[k]) + (dup(run) if run > 1 else ""))
            k += run
        lines.append("%.4f%s" % (first_x + anchor * delta_x, "".join(tokens)))
        start = end
    # The last line ended in a difference: its check value on a line of its own.
    lines.append("%.4f%s" % (first_x + (n - 1) * delta_x, sqz(y[-1])))
    return lines


def write_jcamp(path, n=20000):
    first_x, last_x = 4000.0, 400.0
    delta_x = (last_x - first_x) / (n - 1)
    y = spectrum(n)
    head = [
        "##TITLE=benchmark infrared spectrum", "##JCAMP-DX=4.24", "##DATA TYPE=INFRARED SPECTRUM",
        "##XUNITS=1/CM", "##YUNITS=ABSORBANCE", "##XFACTOR=1", "##YFACTOR=0.00001",
        "##FIRSTX=%r" % first_x, "##LASTX=%r" % last_x, "##DELTAX=%r" % delta_x,
        "##NPOINTS=%d" % n, "##FIRSTY=%r" % (y[0] * 0.00001), "##XYDATA=(X++(Y..Y))"]
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(head + difdup_lines(y, first_x, delta_x) + ["##END="]) + "\n")


def write_spc(path, subfiles=100, points=1024):
    header = bytearray(512)
    header[0] = 4  # several subfiles, even X
    header[1] = 0x4B
    header[3] = 0x80  # float Y
    struct.pack_into("<IddI", header, 4, points, 400.0, 1100.0, subfiles)
    header[28], header[29] = 3, 2  # nm, absorbance
    body = bytearray()
    for s in range(subfiles):
        sub = bytearray(32)
        sub[1] = 0x80
        struct.pack_into("<f", sub, 4, float(s))
        body += sub
        body += struct.pack("<%df" % points,
                            *[0.01 * s + math.exp(-((i - 500) / 60.0) ** 2) for i in range(points)])
    with open(path, "wb") as f:
        f.write(header + body)


if __name__ == "__main__":
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_jcamp(os.path.join(folder, "difdup_20000.jdx"))
    write_spc(os.path.join(folder, "multi_100.spc"))
