#!/usr/bin/env bash
# CPU used by the window program while it polls the simulated controller at 9600-baud pace.
# Usage: bench/measure_polling_cpu.sh [SECONDS]   (after ./run.sh or a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
program=build/release/program
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cp "$program/KALMIR 5.dat" "$folder/" 2>/dev/null || true
QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$program/kalmir" --folder "$folder" \
  --port SIMULATOR >/dev/null 2>&1 &
pid=$!
sleep 3  # connection and start-up are not part of the figure
read -r -a before < "/proc/$pid/stat"
sleep "$seconds"
read -r -a after < "/proc/$pid/stat"
kill "$pid"
wait "$pid" 2>/dev/null || true
ticks=$(( (after[13] + after[14]) - (before[13] + before[14]) ))
hz=$(getconf CLK_TCK)
awk -v t="$ticks" -v hz="$hz" -v s="$seconds" \
  'BEGIN { printf "CPU while polling: %.2f %% of one core over %d s\n", 100 * t / hz / s, s }'
