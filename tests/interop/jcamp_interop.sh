#!/usr/bin/env bash
# JCAMP-DX written by veridan-cli, in the pixel layout and on a wavelength grid, read back by an
# independent reader. Skips (exit 77) when Node.js or the reader is not installed.
set -euo pipefail
cli="$1"
modules="$2"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null; then echo "node not found: skipping"; exit 77; fi
if [ ! -d "$modules/jcampconverter" ]; then
  echo "jcampconverter not installed in $modules (scripts/setup installs it): skipping"; exit 77
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
common=(--install-dir "$work/install" --sim halogen --sim-no-noise --timeout 30)
"$cli" acquire "${common[@]}" -o "$work/pixels.SSM" >/dev/null
"$cli" acquire "${common[@]}" --grid 400,0.5,700 -o "$work/grid.SSM" >/dev/null
"$cli" acquire "${common[@]}" --dark --reference --sample in --mode transmission \
  -o "$work/filter.TRM" >/dev/null
for f in pixels.SSM grid.SSM filter.TRM; do
  "$cli" convert "$work/$f" --to jcamp >/dev/null
  "$cli" convert "$work/$f" --to csv >/dev/null
  node "$here/jcamp_read.mjs" "$work/$f.jdx" "$work/$f.csv" "$modules"
done
# An episodic capture: one JCAMP-DX block per episode, each read back as a spectrum.
"$cli" acquire "${common[@]}" --episodes 3 -o "$work/run.EP" >/dev/null
"$cli" episodes "$work/run.EP1" --to jcamp >/dev/null
"$cli" episodes "$work/run.EP1" --to csv >/dev/null
node "$here/jcamp_episodes.mjs" "$work/run.jdx" "$work/run.csv" "$modules"
