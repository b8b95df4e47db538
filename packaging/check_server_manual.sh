#!/usr/bin/env bash
# Fails when veridan-server has an option its manual page does not describe, or when the
# service file starts it with an option it does not have.
set -euo pipefail
server="$1"
page="$2"
unit="$3"
text="$(sed 's/\\-/-/g' "$page")"
missing=0
options=$("$server" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' | sed 's/^[ ,]//' | sort -u)
[ -n "$options" ] || { echo "no options in veridan-server --help"; exit 1; }
for option in $options; do
  if ! printf '%s\n' "$text" | grep -E -- "(^|[^a-zA-Z-])${option}([^a-zA-Z-]|$)" >/dev/null; then
    echo "$page: $option is not described"
    missing=1
  fi
done
for option in $(grep -E '^ExecStart=.+' "$unit" | grep -oE -- '--[a-z-]+'); do
  printf '%s\n' "$options" | grep -qx -- "$option" || { echo "$unit: $option unknown"; missing=1; }
done
exit $missing
