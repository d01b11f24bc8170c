#!/usr/bin/env bash
# bench_fuzz.sh [INPUTS]: sets up, builds the fuzz targets under the
# sanitizers and runs each for INPUTS inputs (default: 10 million in all,
# shared out over the targets), on every core; prints the inputs run and the
# findings per target. New inputs stay in build-asan/fuzz/corpus/ for the
# next run; findings in build-asan/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build cli agent test sanitizers
bash scripts/configure_sanitizers.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build-asan --target norvik_fuzz_targets -j "$jobs" >/dev/null
targets=$(find build-asan/tests/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)
inputs=${1:-$(((10000000 + targets - 1) / targets))}
exec bash scripts/fuzz.sh build-asan --runs "$inputs" --jobs "$jobs"
