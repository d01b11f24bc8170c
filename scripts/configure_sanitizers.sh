#!/usr/bin/env bash
# configure_sanitizers.sh: configures build-asan/, the build under
# AddressSanitizer and UndefinedBehaviorSanitizer (warnings are errors), with
# clang, whose libFuzzer the fuzz targets there link; every object carries
# the fuzzer's coverage, so the tests and the fuzz targets share them. The
# benchmarks, which are no tests, are left to the main build, and so are the
# Qt tools: their windows over the library's exports, driven by their tests
# there, are not what the sanitizers look into; and so are the kernel bridges
# and their test, which run only in the real-kernel stage's test machine.
set -euo pipefail
cd "$(dirname "$0")/.."
launcher=()
if command -v ccache >/dev/null; then
  launcher=("-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
            "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache")
fi
# The clang at hand: Debian's default clang++, else the newest clang++-N.
cxx=$(command -v clang++ || compgen -c clang++- | grep -E '^clang\+\+-[0-9]+$' | sort -t- -k2 -n | tail -n 1 || true)
[ -n "$cxx" ] || { echo "configure_sanitizers.sh: no clang++ (scripts/setup.sh sanitizers installs it)" >&2; exit 1; }
cxx=$(command -v "$cxx")
cc=${cxx/clang++/clang}
compiler="$cxx: $("$cxx" --version | head -n 1)"
# A build directory another compiler configured (gcc, or another clang)
# cannot be switched over: it is made afresh.
if [ -f build-asan/CMakeCache.txt ] && [ "$(cat build-asan/compiler 2>/dev/null)" != "$compiler" ]; then
  rm -rf build-asan
fi
# Line tables are all the sanitizers' reports need to name file and line;
# full debug information only makes the build a tenth longer.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
  -DNORVIK_WERROR=ON -DNORVIK_SANITIZE=ON -DNORVIK_FUZZ=ON -DNORVIK_BUILD_BENCH=OFF -DNORVIK_BUILD_TOOLS=OFF -DNORVIK_BUILD_KERNEL_BRIDGES=OFF \
  "${launcher[@]}" >/dev/null
echo "$compiler" >build-asan/compiler
