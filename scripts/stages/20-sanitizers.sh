#!/usr/bin/env bash
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs the tests
# (static checks left to the main stage; the benchmarks, which are no tests,
# are built there too).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVIK_WERROR=ON -DNORVIK_SANITIZE=ON \
  -DNORVIK_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j "$NORVIK_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$NORVIK_JOBS" --output-on-failure -LE static_check
