#!/usr/bin/env bash
# Live-data records per second of `kalmir-cli monitor` against `kalmir-sim --wire-time`, compared
# with what the protocol allows: every exchange costs the reply delay (60 ms) plus its bytes at
# 9600 baud (10 bits a byte). Also counts the requests that went out late, more than 5 ms after
# the reply delay had passed since the reply before them, and shows how late the simulator's own
# replies were: a busy machine delays both, a fault of the tool only its requests.
# Usage: bench/measure_monitor_rate.sh [SECONDS]   (after ./run.sh or a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds="${1:-60}"
work="$(kx_program_folder)"
sim=""
cli=""
cleanup() {
  kill "$sim" "$cli" 2>/dev/null || true
  # KX_KEEP_TRACE=FILE keeps the tool's trace for a closer look.
  if [ -n "${KX_KEEP_TRACE:-}" ] && [ -f "$work/trace.txt" ]; then cp "$work/trace.txt" "$KX_KEEP_TRACE"; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$kx_program_dir/kalmir-sim" --wire-time --seconds $(( seconds + 120 )) > "$work/sim.out" \
  2> "$work/sim.err" &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device="$(head -1 "$work/sim.out")"
kx_conditions
"$kx_program_dir/kalmir-cli" --folder "$work" --port "$device" --trace "$work/trace.txt" \
  monitor > "$work/records.json" 2> "$work/cli.err" &
cli=$!
for _ in $(seq 300); do [ -s "$work/records.json" ] && break; sleep 0.1; done
sleep "$seconds"
kill -INT "$cli"
wait "$cli" || true
kill "$sim"
wait "$sim" || true
# Ideal and real time from the first to the last live-data reply.
awk -v delay=60 '
  $2 == "TX" {
    tx = NF - 2
    if (started && rxAt != "") { late = $1 - rxAt - delay; if (late > 5) lateCount++; if (late > worst) worst = late; requests++ }
    rxAt = ""
  }
  $2 == "RX" {
    rx = NF - 2; for (i = 3; i <= NF; ++i) if ($i ~ /^\(/) { rx = i - 3; break }
    rxAt = $1
    if ($4 == "23" && !started) { started = 1; first = $1; ideal = 0; n = 0; next }
    if (started) { ideal += delay + (tx + rx) * 10 / 9.6; if ($4 == "23") { n++; last = $1; kept = ideal } }
  }
  END {
    real = last - first
    printf "%d records in %.0f ms: %.2f per second; the protocol allows %.2f; %.1f %%\n",
           n, real, 1000 * n / real, 1000 * n / kept, 100 * kept / real
    printf "%d of %d requests went out more than 5 ms late; the latest by %d ms\n",
           lateCount, requests, worst
  }' "$work/trace.txt"
# The simulator's own lateness: when it is late too, the machine was busy, not the tool.
cat "$work/sim.err"
