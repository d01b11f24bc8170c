#!/usr/bin/env bash
# bench_agent_browser.sh [JOBS]: a read job's round trip from a web page in
# headless Chromium (fetch with the token in a header) against the library's
# own read, both against the simulator; medians, difference and ratio
# (bench/agent_browser_bench.py). Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
[ -f build/CMakeCache.txt ] || bash scripts/configure_main.sh
cmake --build build --target norvik-agent norvik-encoder-sim NorvikReader -j "$(norvik_jobs)" >/dev/null
NORVIK_AGENT="$PWD/build/tools/agent/norvik-agent" \
NORVIK_ENCODER_SIM="$PWD/build/sim/norvik-encoder-sim" \
  timeout 600 /usr/bin/python3 bench/agent_browser_bench.py "$PWD/build/reader/libNorvikReader.so" "$@"
