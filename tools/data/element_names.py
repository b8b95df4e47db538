#!/usr/bin/python3
"""Writes element_names.csv (atomic_number,symbol,name) for the element database generator.

The names come from Debian's python3-periodictable package (apt-get install
python3-periodictable; run with the system interpreter /usr/bin/python3). The CSV is
committed, so building the installation data needs only the standard library.
"""
import csv
import pathlib
import sys

import periodictable


def main() -> int:
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name("element_names.csv")
    with out.open("w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["atomic_number", "symbol", "name"])
        for el in periodictable.elements:
            if el.number == 0:
                continue  # the package's neutron pseudo-element
            w.writerow([el.number, el.symbol, el.name])
    return 0


if __name__ == "__main__":
    sys.exit(main())
