#!/usr/bin/env python3
"""Builds the radiometry tables of the installation from the reference data.

  photopic.dat   CIE 1924 photopic V(lambda), 360..830 nm at 1 nm, as a spectrum text file
  KVRQE.dat      300..799.5 nm at 0.5 nm: McCree relative quantum efficiency (field mean)
                 and the phytochrome Pr and Pfr photoconversion cross-sections, linearly
                 interpolated; 0 outside each table's own range
  SIMLAMP.ICD    certified irradiance of the simulator's standard lamp (W/m^2/nm), from the
                 same model the simulator uses (sim/scene.cpp): a 2900 K blackbody scaled to
                 0.1 W/m^2/nm at 600 nm, 250..1700 nm at 5 nm (the simulated models' ranges:
                 the UV units from 250 nm, the InGaAs unit to 1700 nm)

Usage: make_radiometry_tables.py [SOURCE_DIR] [OUTPUT_DIR]
(defaults tools/data/sources/ and the repository's data/ folder). Standard library only, so
the output is the same on every machine.
"""
import csv
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "sources")
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(HERE, "..", "..", "data")

# Simulator standard lamp; keep in step with kLampKelvin / kHalogenIrradianceAt600 in
# sim/scene.cpp (a unit test compares the shipped file with the simulator's model).
LAMP_KELVIN = 2900.0
LAMP_AT_600 = 0.1
C2 = 1.438777e7  # second radiation constant, nm K


def read_columns(name):
    with open(os.path.join(SRC, name), newline="") as f:
        rows = [r for r in csv.reader(f)]
    header, body = rows[0], rows[1:]
    cols = list(zip(*[[float(v) for v in r] for r in body]))
    return header, [list(c) for c in cols]


def interp(x, xs, ys):
    """Linear interpolation inside the table, 0 outside it."""
    if x < xs[0] or x > xs[-1]:
        return 0.0
    for i in range(len(xs) - 1):
        if xs[i] <= x <= xs[i + 1]:
            t = (x - xs[i]) / (xs[i + 1] - xs[i])
            return ys[i] + t * (ys[i + 1] - ys[i])
    return ys[-1]


def write(name, text):
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        f.write(text)
    print("wrote", os.path.normpath(path))


def photopic():
    _, (nm, v) = read_columns("cie_photopic_v_1nm.csv")
    lines = ['" File: photopic.dat\r\n']
    for x, y in zip(nm, v):
        lines.append("%6.1f  %1.6e\r\n" % (x, y))
    write("photopic.dat", "".join(lines))


def kvrqe():
    _, (rq_nm, rqe_field, _chamber) = read_columns("mccree_rqe.csv")
    _, (ph_nm, sigma_r, sigma_fr) = read_columns("phytochrome_mancinelli.csv")
    # The 666 nm row sits between 660 and 670; the table must be in rising order.
    order = sorted(range(len(ph_nm)), key=lambda i: ph_nm[i])
    ph_nm = [ph_nm[i] for i in order]
    sigma_r = [sigma_r[i] for i in order]
    sigma_fr = [sigma_fr[i] for i in order]
    lines = []
    for k in range(1000):
        x = 300.0 + 0.5 * k
        lines.append("%6.1f %.6f %.4f %.4f\r\n" % (
            x, interp(x, rq_nm, rqe_field), interp(x, ph_nm, sigma_r), interp(x, ph_nm, sigma_fr)))
    write("KVRQE.dat", "".join(lines))


def planck(nm):
    return 1.0 / (nm ** 5 * (math.exp(C2 / (nm * LAMP_KELVIN)) - 1.0))


def simlamp():
    lines = ['" File: SIMLAMP.ICD  simulator standard lamp, W/m^2/nm at the receptor\r\n']
    for k in range(291):
        x = 250.0 + 5.0 * k
        lines.append("%6.1f  %1.6e\r\n" % (x, LAMP_AT_600 * planck(x) / planck(600.0)))
    write("SIMLAMP.ICD", "".join(lines))


if __name__ == "__main__":
    photopic()
    kvrqe()
    simlamp()
