#!/usr/bin/env bash
# The hidraw backend against the distribution kernel's HID stack, booted in
# QEMU, over uhid and over USB (tests/kernel/run.sh); uses the main stage's
# build directory.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
[ -f build/CMakeCache.txt ] || bash scripts/configure_main.sh
cmake --build build -j "$(norvik_jobs)" --target kernel_hidraw_test norvik-encoder-sim norvik-uhid-bridge norvik-gadget-bridge
bash tests/kernel/run.sh build
