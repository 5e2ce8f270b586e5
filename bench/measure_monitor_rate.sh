#!/usr/bin/env bash
# Live-data records per second of `kalmir-cli monitor` against `kalmir-sim --wire-time`, compared
# with what the protocol allows: every exchange costs the reply delay (60 ms) plus its bytes at
# 9600 baud (10 bits a byte). Usage: bench/measure_monitor_rate.sh [RECORDS]  (after ./run.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-60}"
program=build/release/program
work="$(mktemp -d)"
trap 'kill "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
cp "$program/KALMIR 5.dat" "$work/"
"$program/kalmir-sim" --wire-time --seconds 600 > "$work/sim.out" &
sim=$!
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
device="$(head -1 "$work/sim.out")"
"$program/kalmir-cli" --folder "$work" --port "$device" --trace "$work/trace.txt" \
  monitor --count "$records" > "$work/records.json"
# Ideal and real time from the first to the last live-data reply.
awk -v delay=60 '
  $2 == "TX" { tx = NF - 2 }
  $2 == "RX" {
    rx = NF - 2; for (i = 3; i <= NF; ++i) if ($i ~ /^\(/) { rx = i - 3; break }
    if ($4 == "23" && !started) { started = 1; first = $1; ideal = 0; n = 0; next }
    if (started) { ideal += delay + (tx + rx) * 10 / 9.6; if ($4 == "23") { n++; last = $1; kept = ideal } }
  }
  END {
    real = last - first
    printf "%d records in %.0f ms: %.2f per second; the protocol allows %.2f; %.1f %%\n",
           n, real, 1000 * n / real, 1000 * n / kept, 100 * kept / real
  }' "$work/trace.txt"
