#!/usr/bin/env bash
# norvik-agent.exe of the 64-bit zip (cross-built by the windows-programs
# build with Boost.Beast, nlohmann-json and CLI11 from the build machine's
# headers) started under wine (tests/agent/agent_wine_test.py): it makes its
# token, answers the version request of an allowed page, refuses a wrong
# token, gives result 1 for a read without an encoder and refuses a second
# agent on its port. The agent needs the C++ threads of the POSIX thread
# model (Windows 7 and later).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
version=$(norvik_version)
need_files windows-dist "build-dist/NorvikReader-$version-win64/bin/norvik-agent.exe"
timeout 900 python3 tests/agent/agent_wine_test.py "build-dist/NorvikReader-$version-win64/bin"
