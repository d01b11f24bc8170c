#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a few seconds from its
# starting inputs alone (scripts/bench_fuzz.sh runs them long). The targets come built
# with the sanitizer stage; run alone, this stage builds them.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
bash scripts/configure_sanitizers.sh
jobs=$(norvik_jobs)
cmake --build build-asan --target norvik_fuzz_targets -j "$jobs"
bash scripts/fuzz.sh build-asan --seconds "${NORVIK_FUZZ_SECONDS:-3}" --jobs "$jobs" --fresh
