#!/usr/bin/env bash
# Cross-builds the Windows distribution's files with mingw-w64:
#   build-win32/, build-win64/        NorvikReader_Pub.dll (module NorvikReaderDLL),
#                                     Win32 thread model: it loads on Windows XP SP3
#   build-wintools32/, build-wintools64/
#                                     norvik.exe, norvik-agent.exe and
#                                     norvik-encoder-sim.exe, POSIX thread model
#                                     (Windows 7 and later), with the QR and PNG
#                                     libraries of scripts/build_windows_deps.sh
# All are built with debug information, which scripts/windows_dist.sh moves
# into the symbols zip: full for the DLLs; function names and line tables
# (-g1) for the programs, optimised at -O1. The programs wait on the encoder
# and the network, not on the processor, and their templates (Boost.Beast,
# CLI11, the JSON library) would otherwise take twice the build time. On success it prints one line per file, its path; on
# failure the output of the failing step goes to standard error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/lib.sh"
jobs=$(norvik_jobs)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# build ARCH DIR THREADS "DEBUG-FLAG OPTIMISATION" TARGET... : configures and
# builds one tree quietly.
build() {
    local arch="$1" dir="$root/$2" threads="$3" debug optimise
    read -r debug optimise <<<"$4"
    shift 4
    if ! {
        cmake -S "$root" -B "$dir" -G Ninja \
            -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" \
            -DNORVIK_MINGW_THREADS="$threads" \
            -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$debug" -DCMAKE_CXX_FLAGS="$debug" \
            -DCMAKE_C_FLAGS_RELEASE="$optimise -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="$optimise -DNDEBUG" \
            -DNORVIK_WERROR=ON \
            -DNORVIK_BUILD_TESTS=OFF \
            -DNORVIK_BUILD_AGENT=ON \
            "${launcher[@]}" &&
            cmake --build "$dir" -j "$jobs" --target "$@"
    } >"$log" 2>&1; then
        echo "build_windows.sh: $arch build in $dir failed:" >&2
        cat "$log" >&2
        exit 1
    fi
}

build i686 build-win32 win32 "-g -O3" NorvikReader
build x86_64 build-win64 win32 "-g -O3" NorvikReader
bash "$root/scripts/build_windows_deps.sh"
build i686 build-wintools32 posix "-g1 -O1" norvik norvik-agent norvik-encoder-sim
build x86_64 build-wintools64 posix "-g1 -O1" norvik norvik-agent norvik-encoder-sim
for arch in 32 64; do
    echo "$root/build-win$arch/reader/NorvikReader_Pub.dll"
    for program in cli/norvik agent/norvik-agent; do echo "$root/build-wintools$arch/tools/$program.exe"; done
    echo "$root/build-wintools$arch/sim/norvik-encoder-sim.exe"
done
