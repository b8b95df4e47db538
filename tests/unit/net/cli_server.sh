#!/bin/sh
# veridan-cli acquire --server against veridan-server, whole and with faults.
# Usage: cli_server.sh VERIDAN_CLI VERIDAN_SERVER WORKDIR
cli=$1 server=$2 work=$3
rm -rf "$work" && mkdir -p "$work/home" || exit 1
fail() { echo "FAIL: $*"; kill "$pid" 2>/dev/null; exit 1; }
start() {
  # The previous server's line must be gone first: the shell truncates the file only once the
  # new server's process runs, so the old port could otherwise be read.
  rm -f "$work/port"
  "$server" --sim --listen 127.0.0.1:0 --install-dir "$work/home" "$@" > "$work/port" &
  pid=$!
  for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    grep -qs 'listening .*:[0-9]' "$work/port" && break
    sleep 0.2
  done
  port=$(sed -n 's/.*://p' "$work/port")
  [ -n "$port" ] || fail "server did not start"
}
run() { "$cli" acquire --install-dir "$work/home" --server "127.0.0.1:$port" "$@" 2> "$work/err"; }

# Whole replies arriving in 300-byte pieces: the pattern's rise of 4 per pixel, saved through the
# same writers and --format as a local acquisition.
start --chunk-bytes 300 --chunk-delay-ms 0
run --scans 3 --format csv -o "$work/out.csv" > /dev/null || fail "acquire: $(cat "$work/err")"
[ "$(head -1 "$work/out.csv")" = "wavelength_nm,counts" ] || fail "not the CSV export: $(head -1 "$work/out.csv")"
[ "$(wc -l < "$work/out.csv")" -eq 2052 ] || fail "not 2051 pixels"
awk -F, 'NR>100 && NR<110 { if (prev != "" && $2 - prev != 4) bad=1; prev=$2 } END { exit bad }' \
  "$work/out.csv" || fail "values are not the simulator's ramp"
# A .SSM name gets the program's spectrum text format, not CSV: two header lines, then
# "wavelength  value" lines in the E5 form.
run --scans 1 -o "$work/out.SSM" > /dev/null || fail "acquire: $(cat "$work/err")"
head -1 "$work/out.SSM" | grep -q '^" File: ' || fail "no file header: $(head -1 "$work/out.SSM")"
[ "$(grep -c '^ *[0-9.]*  -\?[0-9]\.[0-9]\{4\}E[-+][0-9]\{3\}' "$work/out.SSM")" -eq 2051 ] ||
  fail "not 2051 point lines in the text format"
grep -q ',' "$work/out.SSM" && fail "commas in the text format"
run --scans 1 --format spc -o "$work/out.spc" > /dev/null || fail "acquire: $(cat "$work/err")"
[ "$(wc -c < "$work/out.spc")" -eq $((512 + 2051 * 4 + 32 + 2051 * 4)) ] || fail "not an SPC file"
kill "$pid"; wait "$pid" 2>/dev/null

# A spectrum without "timestamp" is never taken: no file, status 3, one line.
start --no-timestamp
run --scans 1 --timeout 2 -o "$work/none.csv" > /dev/null && fail "accepted incomplete replies"
[ ! -e "$work/none.csv" ] || fail "wrote a file"
[ "$(wc -l < "$work/err")" -eq 1 ] || fail "more than one line: $(cat "$work/err")"
kill "$pid"; wait "$pid" 2>/dev/null

# A short list: the status line's message names the values read.
start --short-data 5
run --scans 1 --timeout 2 -o "$work/none.csv" > /dev/null && fail "accepted a short list"
grep -q ">> buf=5 Len=" "$work/err" || fail "no buf message: $(cat "$work/err")"
kill "$pid"; wait "$pid" 2>/dev/null

# Nothing listening: status 2.
run --scans 1 --timeout 2 > /dev/null; [ $? -eq 2 ] || fail "no server: $(cat "$work/err")"
echo ok
