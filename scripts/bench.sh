#!/usr/bin/env bash
# Sets up, builds in release mode and runs the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools test
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVIK_BUILD_TOOLS=OFF >/dev/null
cmake --build build-bench --target norvik_benchmarks -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
build-bench/bench/norvik_benchmarks "$@"
