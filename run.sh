#!/usr/bin/env bash
# Builds the programs and starts the service tool on the built-in simulated controller.
# Extra arguments go to the program (for example: ./run.sh --port /dev/ttyUSB0).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/ensure_packages.sh
kx_ensure_packages

cmake --preset release >/dev/null
cmake --build --preset release

cd build/release/program
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  if [ "$#" -eq 0 ]; then
    set -- --port SIMULATOR
  fi
  exec ./kalmir "$@"
fi

echo "No display found: running kalmir-cli against the simulated controller instead."
echo "(Each line: milliseconds since start, TX or RX, the bytes of the frame.)"
exec ./kalmir-cli --port SIMULATOR watch --seconds 5
