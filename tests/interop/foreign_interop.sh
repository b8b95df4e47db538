#!/usr/bin/env bash
# Other programs' formats both ways, against independent readers (npm jcampconverter and
# spc-parser): the SPC file veridan-cli writes, read by spc-parser; and hand-made JCAMP-DX and
# SPC files (every encoding, multi-subfile, old format) plus a 20,000-point DIF/DUP file from an
# encoder of its own, read by veridan-cli and by the reference readers, point for point.
# Skips (exit 77) when Node.js or the readers are not installed.
set -euo pipefail
cli="$1"
modules="$2"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null; then echo "node not found: skipping"; exit 77; fi
for m in jcampconverter spc-parser; do
  if [ ! -d "$modules/$m" ]; then
    echo "$m not installed in $modules (scripts/setup installs it): skipping"; exit 77
  fi
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/out"

# The program's SPC writer, read by spc-parser; the CSV of the same file is the expectation.
"$cli" acquire --install-dir "$work/install" --sim halogen --sim-no-noise --timeout 30 \
  --grid 400,0.5,700 -o "$work/grid.SSM" >/dev/null
"$cli" convert "$work/grid.SSM" --to spc >/dev/null
"$cli" convert "$work/grid.SSM" --to csv >/dev/null
node "$here/foreign_read.mjs" spc "$work/grid.SSM.spc" "$modules" "$work/grid.SSM.csv"

# Files the program reads, against the reference readers.
python3 "$here/../../bench/files/make_foreign_inputs.py" "$work/in"
for f in "$here"/data/*.jdx "$here"/data/*.spc "$work/in/difdup_20000.jdx" "$work/in/multi_100.spc"; do
  "$cli" convert "$f" --to csv -o "$work/out" >/dev/null
  name="$(basename "$f")"
  kind=jcamp
  [ "${name##*.}" = spc ] && kind=spc
  # One CSV per spectrum: NAME.csv, or NAME-1.csv, NAME-2.csv ... in number order.
  mapfile -t csvs < <(ls "$work/out/$name".csv "$work/out/$name"-*.csv 2>/dev/null | sort -V)
  node "$here/foreign_read.mjs" "$kind" "$f" "$modules" "${csvs[@]}"
done
