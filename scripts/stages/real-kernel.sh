#!/usr/bin/env bash
# The hidraw backend against the distribution kernel's HID stack, booted in
# QEMU, over uhid and over USB (tests/kernel/run.sh), with the main build's
# programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files main-build build/tests/kernel_hidraw_test
bash tests/kernel/run.sh build
