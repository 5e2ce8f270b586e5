#!/usr/bin/env bash
# CPU used by the window program while it polls a controller at 9600-baud pace, with the
# configuration page up (the page remembered in the settings), which shows live values beside
# the main panel's. Two cases: the simulated controller built into the program (the figure
# includes it), and `kalmir-sim --wire-time` on a pseudo-terminal (the figure is the window
# program's alone; the simulator's own share is shown apart). Connection and start-up are not
# part of the figures.
# Usage: bench/measure_polling_cpu.sh [SECONDS]   (after ./run.sh or a release build)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
seconds="${1:-30}"
pids=()
folders=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "${folders[@]}"' EXIT

kx_conditions
kx_start_kalmir SIMULATOR "Page_Number                  1 {Page number}"
sleep 5
kx_measure_cpu "$kalmir" "$seconds" "CPU polling the built-in simulator"
kill "$kalmir"

sim_out="$(mktemp)"
folders+=("$sim_out")
"$kx_program_dir/kalmir-sim" --wire-time --seconds $(( seconds + 60 )) > "$sim_out" 2>/dev/null &
sim=$!
pids+=("$sim")
for _ in $(seq 50); do [ -s "$sim_out" ] && break; sleep 0.1; done
kx_start_kalmir "$(head -1 "$sim_out")" "Page_Number                  1 {Page number}"
sleep 5
sim_before="$(kx_cpu_ticks "$sim")"
kx_measure_cpu "$kalmir" "$seconds" "CPU polling kalmir-sim --wire-time over a pseudo-terminal"
awk -v t="$(( $(kx_cpu_ticks "$sim") - sim_before ))" -v hz="$(getconf CLK_TCK)" \
  -v s="$seconds" 'BEGIN { printf "  (kalmir-sim itself: %.2f %% of one core)\n", 100 * t / hz / s }'
