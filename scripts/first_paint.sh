#!/usr/bin/env bash
# Time to first paint of ReaderWorkbench and CheckoutQrTool against a bare Qt
# window, each started in turn (15 runs unless --runs N is given), on the
# offscreen platform; `QT_QPA_PLATFORM=xcb xvfb-run -a bash scripts/first_paint.sh`
# measures on a virtual X display instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools test
cmake -S . -B build-first-paint -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-first-paint --target norvik_first_paint norvik_bare_window ReaderWorkbench CheckoutQrTool \
  -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
build-first-paint/bench/norvik_first_paint "$@" build-first-paint/bench/norvik_bare_window \
  build-first-paint/tools/workbench/ReaderWorkbench build-first-paint/tools/checkout_qr/CheckoutQrTool
