#!/usr/bin/env bash
# CPU used by the window program while no controller answers, in two cases: on a line where
# nothing answers (a pseudo-terminal of `kalmir-sim --drop-every 1`, which leaves every request
# unanswered), and on a serial device that does not exist. Start-up is not part of the figures.
# Usage: bench/measure_idle_cpu.sh [SECONDS]   (after ./run.sh or a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds="${1:-60}"
pids=()
folders=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "${folders[@]}"' EXIT

kx_conditions
silent="$(mktemp)"
folders+=("$silent")
"$kx_program_dir/kalmir-sim" --drop-every 1 --seconds $(( seconds + 30 )) > "$silent" &
pids+=($!)
for _ in $(seq 50); do [ -s "$silent" ] && break; sleep 0.1; done
kx_start_kalmir "$(head -1 "$silent")"
sleep 5
kx_measure_cpu "$kalmir" "$seconds" "CPU on a line where nothing answers"

kx_start_kalmir /dev/ttyKALMIR-NONE
sleep 5
kx_measure_cpu "$kalmir" "$seconds" "CPU on a port that does not exist"
