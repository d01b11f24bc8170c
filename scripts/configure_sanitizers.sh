#!/usr/bin/env bash
# configure_sanitizers.sh: configures build-asan/, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), with
# clang, whose libFuzzer the fuzz targets there link; every object carries
# the fuzzer's coverage, so the tests and the fuzz targets share them. The
# benchmarks, which are no tests, are left to the main build.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
  launcher=("-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
            "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache")
fi
# A build directory another compiler configured (an older gcc sanitizer
# build) cannot be switched over: it is made afresh.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14$' build-asan/CMakeCache.txt; then
  rm -rf build-asan
fi
# Line tables are all the sanitizers' reports need to name file and line;
# full debug information only makes the build a tenth longer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DNORVIK_WERROR=ON -DNORVIK_SANITIZE=ON -DNORVIK_FUZZ=ON -DNORVIK_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
