#!/usr/bin/env bash
# Builds the Debian packages libnorvikreader1, libnorvikreader-dev and
# norvik-tools into build-deb/ with CPack, with Debian's hardening flags, and
# prints the path of each .deb. Tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh
build=build-deb
# The main build's flags: its objects, cached by ccache, are reused here.
source scripts/package_flags.sh
rm -f "$build"/*.deb
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DNORVIK_DEBIAN_DOCS=ON \
  -DNORVIK_WERROR=ON \
  -DNORVIK_BUILD_TESTS=OFF \
  "${package_build_args[@]}" >/dev/null
cmake --build "$build" -j "$(norvik_jobs)"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/*.deb
