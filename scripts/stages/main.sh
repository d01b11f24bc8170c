#!/usr/bin/env bash
# The main build's tests: every test under CTest, static checks included, on
# build/ (the main-build of scripts/stages.txt, built with the Debian
# packages' flags so that the package build reuses its objects).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files "main-build" build/CTestTestfile.cmake
# The programs the tests run (the stage's own package groups) may have come
# after the build was configured: configured again, CMake finds them and
# registers their tests; nothing is built.
bash scripts/configure_main.sh
ctest --test-dir build -j "$(norvik_test_jobs)" --output-on-failure
