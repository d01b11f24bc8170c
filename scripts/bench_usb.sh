#!/usr/bin/env bash
# bench_usb.sh: time per exchange with the encoder over USB (usbhid and a
# USB gadget on dummy_hcd) beside uhid, and the bound of a real full-speed
# encoder (a 1 ms frame out, one in), measured in the real-kernel test machine
# (tests/kernel/run.sh --bench; bench/usb_latency_bench.cpp). Not part of the
# test command. BENCHMARK_FILTER=REGEX selects benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
# The main build directory, as the test command configures it (-O2).
[ -f build/CMakeCache.txt ] || bash scripts/configure_main.sh
cmake --build build -j "$(norvik_jobs)" >/dev/null \
  --target usb_latency_bench norvik-encoder-sim norvik-uhid-bridge norvik-gadget-bridge
bash scripts/fetch_kernel.sh >/dev/null
bash tests/kernel/run.sh build --bench
