#!/usr/bin/env bash
# norvik-agent cross-built for 64-bit Windows with mingw-w64 (Boost.Beast,
# nlohmann-json and CLI11 from the build machine's headers) and started under
# wine: it answers its version request (tests/agent/agent_wine_test.py). The
# agent needs the C++ threads of the POSIX thread model (Vista and later).
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake -S . -B build-agent-win64 -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-x86_64.cmake" -DNORVIK_MINGW_THREADS=posix -DCMAKE_BUILD_TYPE=Release -DNORVIK_WERROR=ON \
  -DNORVIK_BUILD_TESTS=OFF -DNORVIK_BUILD_SIM=OFF -DNORVIK_BUILD_AGENT=ON >/dev/null
cmake --build build-agent-win64 --target norvik-agent -j "${NORVIK_JOBS:-2}"
timeout 900 python3 tests/agent/agent_wine_test.py build-agent-win64
