#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer (clang) and runs
# the tests, the fuzz targets' starting inputs among them (static checks left to
# the main stage).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
bash scripts/configure_sanitizers.sh
jobs=$(norvik_jobs)
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE static_check
