#!/usr/bin/env python3
"""Regenerates the installation data and the simulator's tables from tools/data/sources/ into
a scratch folder and compares every file byte for byte with the committed one.

Usage: check_generated.py [REPO]   (exit 0: all equal; 1: a file differs or is missing)
Standard library only. The analyzer pictures are left out: their JPEG encoder is not this
repository's.
"""
import filecmp
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent


def main(argv):
    repo = pathlib.Path(argv[1]) if len(argv) > 1 else HERE.parent.parent
    tools = repo / "tools" / "data"
    src = tools / "sources"
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp)
        runs = [
            ([tools / "make_colour_tables.py", "--source", src, "--out", out], []),
            ([tools / "make_radiometry_tables.py", src, out], []),
            ([tools / "make_kvsid.py", src / "libs_persistent_lines.csv", out / "KVSID.dat",
              out / "libs_lines.inc"], []),
            ([tools / "make_sim_sun.py", src, out / "sun_am15g.inc"], []),
            ([tools / "make_sim_lines.py", src / "hg_ar_lines.csv", out / "hg_ar_lines.inc"], []),
        ]
        for args, _ in runs:
            subprocess.run([sys.executable] + [str(a) for a in args], check=True,
                           stdout=subprocess.DEVNULL)
        expected = {
            "KVCIELAB.DAT": repo / "data", "KVCIE.DAT": repo / "data", "KVCCT.DAT": repo / "data",
            "photopic.dat": repo / "data", "KVRQE.dat": repo / "data", "SIMLAMP.ICD": repo / "data",
            "KVSID.dat": repo / "data", "libs_lines.inc": repo / "sim",
            "sun_am15g.inc": repo / "sim", "hg_ar_lines.inc": repo / "sim",
        }
        bad = []
        for name, folder in expected.items():
            made = out / name
            if not made.exists() or not filecmp.cmp(made, folder / name, shallow=False):
                bad.append(str(folder / name))
        for b in bad:
            print("differs from what tools/data makes of tools/data/sources: " + b)
        return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
