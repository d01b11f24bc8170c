#!/usr/bin/env bash
# Builds the Debian packages libnorvikreader1, libnorvikreader-dev and
# norvik-tools into build-deb/ with CPack, with Debian's hardening flags, and
# prints the path of each .deb. Tests are not built.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-deb
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
rm -f "$build"/*.deb
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DNORVIK_DEBIAN_DOCS=ON \
  -DNORVIK_WERROR=ON \
  -DNORVIK_BUILD_TESTS=OFF \
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "${NORVIK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/*.deb
