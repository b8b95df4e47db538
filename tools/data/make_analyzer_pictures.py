#!/usr/bin/env python3
"""Draws the chemometric analyzer's pictures: the generic edition's design picture
(data/veridanard.bmp, a cuvette in a light beam over a spectrum), the OEM edition's window
icon (data/verdalyte.bmp) and one picture per built-in
strain tag of the OEM edition (data/strain/<tag>.jpg, a leaf shape in the tag's own colour).

Everything is drawn here from simple shapes; nothing is copied. BMP is written directly,
JPEG through netpbm's pnmtojpeg.

    python3 tools/data/make_analyzer_pictures.py
"""
import colorsys
import math
import os
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "data")

# The built-in strain tags (kept in step with kBuiltInStrains in
# core/applications/chemometrics/strain_tags.cpp).
STRAINS = ["Alpine", "Birch", "Cedar", "Dune", "Ember", "Fern", "Granite", "Harbor",
           "Indigo", "Juniper", "Kestrel", "Lumen"]


class Canvas:
    def __init__(self, w, h, bg):
        self.w, self.h = w, h
        self.px = [[bg for _ in range(w)] for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c, thick=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0))) + 1
        for i in range(n + 1):
            t = i / n
            x, y = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for dx in range(-(thick // 2), thick - thick // 2):
                for dy in range(-(thick // 2), thick - thick // 2):
                    self.put(int(round(x)) + dx, int(round(y)) + dy, c)

    def fill(self, inside, c):
        for y in range(self.h):
            for x in range(self.w):
                if inside(x + 0.5, y + 0.5):
                    self.px[y][x] = c


def write_bmp(path, cv):
    row = (cv.w * 3 + 3) & ~3
    size = 54 + row * cv.h
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, cv.w, cv.h, 1, 24, 0, row * cv.h, 2835, 2835, 0, 0))
        for y in range(cv.h - 1, -1, -1):
            line = b"".join(bytes((b, g, r)) for (r, g, b) in cv.px[y])
            f.write(line + b"\0" * (row - cv.w * 3))


def write_jpeg(path, cv):
    ppm = b"P6\n%d %d\n255\n" % (cv.w, cv.h) + b"".join(
        bytes(p) for r in cv.px for p in r)
    jpg = subprocess.run(["pnmtojpeg", "--quality=85"], input=ppm, capture_output=True, check=True)
    with open(path, "wb") as f:
        f.write(jpg.stdout)


def design_picture():
    cv = Canvas(128, 96, (0, 200, 0))
    # A spectrum: three overlapping bands drawn as an absorbance trace.
    pts = []
    for x in range(8, 120):
        nm = 420 + (x - 8) * 3
        a = sum(h * math.exp(-0.5 * ((nm - c) / s) ** 2)
                for c, s, h in ((500, 20, 0.5), (585, 25, 0.7), (670, 30, 0.4)))
        pts.append((x, 88 - int(a * 60)))
    cv.line(8, 88, 120, 88, (0, 90, 0), 2)
    for (xa, ya), (xb, yb) in zip(pts, pts[1:]):
        cv.line(xa, ya, xb, yb, (20, 20, 120), 2)
    # Light beam through a cuvette.
    cv.rect(4, 14, 124, 22, (255, 240, 120))
    cv.rect(54, 4, 74, 34, (255, 255, 255))
    cv.rect(56, 12, 72, 32, (200, 60, 160))
    return cv


def strain_picture(index):
    hue = index / len(STRAINS)
    r, g, b = colorsys.hsv_to_rgb(hue, 0.65, 0.8)
    cv = Canvas(160, 120, (250, 250, 240))
    leaf = (int(r * 255), int(g * 255), int(b * 255))
    lobes = 5 + index % 3

    def inside(x, y):
        dx, dy = x - 80, 100 - y
        if dy < 0:
            return False
        rr = math.hypot(dx, dy)
        ang = math.atan2(dx, dy)
        reach = 80 * abs(math.cos(ang * lobes / 2)) ** 0.6 * max(0.0, math.cos(ang * 0.9))
        return rr < reach

    cv.fill(inside, leaf)
    cv.line(80, 100, 80, 118, (90, 60, 30), 3)
    return cv


def icon_picture():
    cv = Canvas(64, 64, (255, 255, 255))
    cv.fill(lambda x, y: (x - 32) ** 2 + (y - 32) ** 2 < 30 ** 2, (30, 110, 60))

    def leaf(x, y):
        dx, dy = x - 32, 52 - y
        if dy < 0:
            return False
        ang = math.atan2(dx, dy)
        reach = 40 * abs(math.cos(ang * 2.5)) ** 0.6 * max(0.0, math.cos(ang * 0.9))
        return math.hypot(dx, dy) < reach

    cv.fill(leaf, (170, 230, 120))
    cv.line(32, 52, 32, 58, (170, 230, 120), 2)
    return cv


def main():
    write_bmp(os.path.join(DATA, "veridanard.bmp"), design_picture())
    write_bmp(os.path.join(DATA, "verdalyte.bmp"), icon_picture())
    os.makedirs(os.path.join(DATA, "strain"), exist_ok=True)
    for i, name in enumerate(STRAINS):
        write_jpeg(os.path.join(DATA, "strain", name + ".jpg"), strain_picture(i))
    return 0


if __name__ == "__main__":
    sys.exit(main())
