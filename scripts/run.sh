#!/usr/bin/env bash
# Sets up, builds, starts the encoder simulator in a temporary directory and
# runs the integrator example against it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" >/dev/null

dir=$(mktemp -d)
sim_in="$dir.in"
mkfifo "$sim_in"
build/sim/norvik-encoder-sim --dir "$dir" <"$sim_in" &
sim=$!
exec 3>"$sim_in"   # keeps the simulator's standard input open
cleanup() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; exec 3>&-; rm -rf "$dir" "$sim_in"; }
trap cleanup EXIT

for _ in $(seq 50); do [ -S "$dir/encoder" ] && break; sleep 0.1; done
NORVIK_VIRTUAL_HID_DIR="$dir" build/examples/encoder_info
