#!/usr/bin/env bash
# The tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang) on
# build-asan/, the fuzz targets' starting inputs among them (static checks
# left to the main stage).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files "sanitizer-build" build-asan/CTestTestfile.cmake
# As in the main stage: the tests of programs that came after the build was
# configured are registered now.
bash scripts/configure_sanitizers.sh
jobs=$(norvik_test_jobs)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE static_check
