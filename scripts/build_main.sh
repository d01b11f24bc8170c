#!/usr/bin/env bash
# build_main.sh: configures (scripts/configure_main.sh) and builds the main
# build directory build/, everything and its tests. The main, install,
# Python, Debian, real-kernel and browser stages use it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
bash scripts/configure_main.sh
cmake --build build -j "$(norvik_jobs)"
