#!/usr/bin/env bash
# The polling cycle with the OBD module: `kalmir-cli obd` against `kalmir-sim --wire-time` with an
# OBD scanner (firmware 5.75, model Duvel4OBD) over a pseudo-terminal. Every exchange of the
# cycle (live data, the OBD status block, the module's text requests and answers) costs the
# reply delay (60 ms) plus its bytes at 9600 baud (10 bits a byte); the figure is that sum
# against the real time from the first status block to the last one. Also counts the requests
# that went out more than 5 ms late, and shows how late the simulator's own replies were.
# Usage: bench/measure_obd_polling_rate.sh [SECONDS]   (after ./run.sh or a release build;
# KX_PROGRAM_DIR=build/test/program for the test build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds="${1:-60}"
work="$(kx_program_folder)"
sim=""
cli=""
cleanup() {
  kill "$sim" "$cli" 2>/dev/null || true
  if [ -n "${KX_KEEP_TRACE:-}" ] && [ -f "$work/trace.txt" ]; then cp "$work/trace.txt" "$KX_KEEP_TRACE"; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$kx_program_dir/kalmir-sim" --wire-time --sim-version 5.75 --name Duvel4OBD \
  --seconds $(( seconds + 120 )) > "$work/sim.out" 2> "$work/sim.err" &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device="$(head -1 "$work/sim.out")"
kx_conditions
"$kx_program_dir/kalmir-cli" --folder "$work" --port "$device" --trace "$work/trace.txt" \
  obd > "$work/rows.json" 2> "$work/cli.err" &
cli=$!
for _ in $(seq 300); do [ -s "$work/rows.json" ] && break; sleep 0.1; done
sleep "$seconds"
# TERM: a background job of a script ignores INT.
kill -TERM "$cli"
wait "$cli" || true
kill "$sim" 2>/dev/null || true
wait "$sim" || true
awk -v delay=60 '
  $2 == "TX" {
    tx = NF - 2
    if (started && rxAt != "") { late = $1 - rxAt - delay; if (late > 5) lateCount++; if (late > worst) worst = late; requests++ }
    rxAt = ""
    code = $4
  }
  $2 == "RX" {
    rx = NF - 2; for (i = 3; i <= NF; ++i) if ($i ~ /^\(/) { rx = i - 3; break }
    rxAt = $1
    if ($4 == "3E" && !started) { started = 1; first = $1; ideal = 0; next }
    if (started) {
      ideal += delay + (tx + rx) * 10 / 9.6
      exchanges[code]++
      if ($4 == "3E") { n++; last = $1; kept = ideal }
    }
  }
  END {
    real = last - first
    printf "%d status blocks in %.0f ms: %.2f per second; the wire allows %.2f; %.1f %%\n",
           n, real, 1000 * n / real, 1000 * n / kept, 100 * kept / real
    printf "exchanges by request code (hex):"
    for (c in exchanges) printf " %s=%d", c, exchanges[c]
    printf "\n%d of %d requests went out more than 5 ms late; the latest by %d ms\n",
           lateCount, requests, worst
  }' "$work/trace.txt"
wc -l < "$work/rows.json" | xargs printf "%s OBD rows printed\n"
cat "$work/sim.err"
