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

# Whole replies arriving in 300-byte pieces: 2048 pixels with the pattern's rise of 4 per pixel.
start --chunk-bytes 300 --chunk-delay-ms 0
run --scans 3 -o "$work/out.csv" > /dev/null || fail "acquire: $(cat "$work/err")"
[ "$(wc -l < "$work/out.csv")" -eq 2049 ] || fail "not 2048 pixels"
awk -F, 'NR>100 && NR<110 { if (prev != "" && $3 - prev != 4) bad=1; prev=$3 } END { exit bad }' \
  "$work/out.csv" || fail "values are not the simulator's ramp"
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
