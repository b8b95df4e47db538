#!/usr/bin/env python3
"""Builds the colour applications' installation tables from the CIE source tables.

Writes data/KVCIELAB.DAT, data/KVCIE.DAT and data/KVCCT.DAT. Inputs are the CIE 1931 2 degree
observer at 1 nm and the CIE illuminants at 5 nm (see data/SOURCES.md); the default source
folder is tools/data/sources/, override it with --source. Running it twice gives identical files.
Standard library only.
"""
import argparse
import csv
import math
import os
import sys

# Second radiation constant used for the Planckian locus.
C2 = 1.4388e-2  # m K
ILLUMINANTS = ["A", "B", "C", "D50", "D55", "D65", "D75", "F1", "F2", "F3", "F4", "F5", "F6",
               "F7", "F8", "F9", "F10", "F11", "F12"]


def read_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header, body = rows[0], rows[1:]
    return header, [[float(v) for v in r] for r in body if r]


def num(v):
    # Nine significant digits carry every source value unchanged.
    return "%.9g" % v


def write_lines(path, lines):
    tmp = path + ".tmp"
    with open(tmp, "w", newline="\r\n") as f:
        for line in lines:
            f.write(line + "\n")
    os.replace(tmp, path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--source", default=os.path.join(here, "sources"), help="folder of the CIE CSV tables")
    ap.add_argument("--out", default=os.path.join(here, "..", "..", "data"), help="output folder")
    args = ap.parse_args()

    _, cmf_rows = read_csv(os.path.join(args.source, "cie1931_2deg_1nm.csv"))
    cmf = {int(round(r[0])): (r[1], r[2], r[3]) for r in cmf_rows}
    ill_header, ill_rows = read_csv(os.path.join(args.source, "cie_illuminants_5nm.csv"))
    ill_cols = [ill_header.index(name) for name in ILLUMINANTS]
    ill = {int(round(r[0])): [r[c] for c in ill_cols] for r in ill_rows}

    # CIELAB table: 80 rows, 380..775 nm in 5 nm steps.
    lab = []
    for nm in range(380, 780, 5):
        xb, yb, zb = cmf[nm]
        lab.append(" ".join([str(nm), num(xb), num(yb), num(zb)] + [num(v) for v in ill[nm]]))
    assert len(lab) == 80

    # Chromaticity table: 400 rows, 380..779 nm at 1 nm. The last four numbers (chromaticity of
    # the spectral colour and the photopic V, equal to y-bar) are informative only.
    cie = []
    for nm in range(380, 780):
        xb, yb, zb = cmf[nm]
        s = xb + yb + zb
        cie.append(" ".join([str(nm), num(xb), num(yb), num(zb), num(xb / s), num(yb / s),
                             num(zb / s), num(yb)]))
    assert len(cie) == 400

    # Planckian locus 1000..24999 K: Planck's law integrated against the whole 1 nm observer.
    lams = sorted(cmf)
    cct = []
    for t in range(1000, 25000):
        X = Y = Z = 0.0
        for nm in lams:
            lm = nm * 1e-9
            e = lm ** -5 / math.expm1(C2 / (lm * t))
            xb, yb, zb = cmf[nm]
            X += e * xb
            Y += e * yb
            Z += e * zb
        s = X + Y + Z
        cct.append("%d %.8f %.8f" % (t, X / s, Y / s))
    assert len(cct) == 24000

    os.makedirs(args.out, exist_ok=True)
    write_lines(os.path.join(args.out, "KVCIELAB.DAT"), lab)
    write_lines(os.path.join(args.out, "KVCIE.DAT"), cie)
    write_lines(os.path.join(args.out, "KVCCT.DAT"), cct)
    return 0


if __name__ == "__main__":
    sys.exit(main())
