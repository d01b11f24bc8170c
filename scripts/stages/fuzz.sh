#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for a few seconds from its
# starting inputs alone (scripts/bench_fuzz.sh runs them long).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files "sanitizer-build" build-asan/tests/fuzz/fuzz_exports
bash scripts/fuzz.sh build-asan --seconds "${NORVIK_FUZZ_SECONDS:-3}" --jobs "$(norvik_jobs)" --fresh
