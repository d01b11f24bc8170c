#!/usr/bin/env bash
# Time to first paint of ReaderWorkbench and CheckoutQrTool against a bare Qt
# window, each started in turn (15 runs unless --runs N is given): on a
# virtual X display (Xvfb), as on a desk, and on Qt's offscreen platform,
# which leaves the display server out. QT_QPA_PLATFORM=offscreen or =xcb
# measures on that one only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh build tools test display
cmake -S . -B build-first-paint -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-first-paint --target norvik_first_paint norvik_bare_window ReaderWorkbench CheckoutQrTool \
  -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
programs=(build-first-paint/bench/norvik_bare_window build-first-paint/tools/workbench/ReaderWorkbench
          build-first-paint/tools/checkout_qr/CheckoutQrTool)
launcher=build-first-paint/bench/norvik_first_paint

if [ "${QT_QPA_PLATFORM:-xcb}" = xcb ]; then
  echo "== on a virtual X display"
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$launcher" "$@" "${programs[@]}"
fi
if [ "${QT_QPA_PLATFORM:-offscreen}" = offscreen ]; then
  echo "== offscreen"
  QT_QPA_PLATFORM=offscreen "$launcher" "$@" "${programs[@]}"
fi
