#!/usr/bin/env bash
# The generated udev rule against the IDs the device library's header declares: every unit
# gets the seat's access (uaccess) and the plugdev group's (the server's service user), and no
# line opens a device node to everyone.
set -euo pipefail
rule="$1"
header="$2"
fail=0
hex() { printf '%04x' "$(( $1 ))"; }
vid=$(sed -nE 's/.*kInstrumentVendorId = (0x[0-9A-Fa-f]+);.*/\1/p' "$header")
pid=$(sed -nE 's/.*kInstrumentProductId = (0x[0-9A-Fa-f]+);.*/\1/p' "$header")
[ -n "$vid" ] && [ -n "$pid" ] || { echo "IDs not found in $header"; exit 1; }
for pair in "$(hex "$vid"):$(hex "$pid")" "0403:6001"; do
  v=${pair%:*} p=${pair#*:}
  if ! grep -qE "^SUBSYSTEM==\"usb\", ENV\{DEVTYPE\}==\"usb_device\", ATTR\{idVendor\}==\"$v\", ATTR\{idProduct\}==\"$p\", TAG\+=\"uaccess\", GROUP=\"plugdev\", MODE=\"0660\"$" "$rule"; then
    echo "$rule: no uaccess line for $pair"
    fail=1
  fi
done
if grep -vE '^#' "$rule" | grep -qE 'MODE *= *"0?[0-7][0-7][2367]"'; then
  echo "$rule: a device node is made world-writable"
  fail=1
fi
if grep -vE '^(#|$)' "$rule" | grep -vq 'TAG+="uaccess", GROUP="plugdev", MODE="0660"$'; then
  echo "$rule: a line grants something other than the seat's and plugdev's access"
  fail=1
fi
exit $fail
