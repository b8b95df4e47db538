#!/usr/bin/env bash
# Fails when veridan-cli has a command or option its manual page does not describe.
set -euo pipefail
cli="$1"
page="$2"
# The page writes "-" as "\-".
text="$(sed 's/\\-/-/g' "$page")"
missing=0
commands=$("$cli" --help | awk '/^Subcommands:/{on=1; next} on && /^  [a-z]/{print $1}')
[ -n "$commands" ] || { echo "no commands found in veridan-cli --help"; exit 1; }
for command in $commands; do
  # The command's section runs from its .SS line to the next one.
  section="$(printf '%s\n' "$text" | awk -v c="$command" '
    /^\.SS /{on = ($2 == c)} on')"
  if [ -z "$section" ]; then
    echo "$page: no section for the command $command"
    missing=1
    continue
  fi
  options=$("$cli" "$command" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z-]*' |
            sed 's/^[ ,]//' | sort -u | { grep -vxE -- '-h|--help' || true; })
  for option in $options; do
    # grep reads to the end: with -q it could stop early and fail the writer under pipefail.
    if ! printf '%s\n' "$section" | grep -E -- "(^|[^a-zA-Z-])${option}([^a-zA-Z-]|$)" >/dev/null; then
      echo "$page: $command $option is not described"
      missing=1
    fi
  done
done
exit $missing
