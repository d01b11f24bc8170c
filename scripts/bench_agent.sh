#!/usr/bin/env bash
# bench_agent.sh [REQUESTS]: requests per second of desk jobs against the
# simulator through the library directly, the desk layer and norvik-agent
# over HTTP, and the ratio agent / library, in one run (bench/agent_bench.cpp).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
# The main build directory, as the test command configures it (-O2).
[ -f build/CMakeCache.txt ] || bash scripts/configure_main.sh
cmake --build build --target agent_bench -j "$(norvik_jobs)" >/dev/null
build/bench/agent_bench "$@"
