#!/usr/bin/env bash
# build_sanitizers.sh: configures (scripts/configure_sanitizers.sh) and
# builds build-asan/, the tests and the fuzz targets under AddressSanitizer
# and UndefinedBehaviorSanitizer. The sanitizer and fuzz stages use it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/configure_sanitizers.sh
cmake --build build-asan -j "$(norvik_jobs)"
