#!/usr/bin/env bash
# Sourced from the project's root by the builds that the Debian packages share
# their objects with (scripts/configure_main.sh, scripts/build_debs.sh): sets
# package_build_args to Debian's build flags with hardening (build type None)
# and, when ccache is at hand, a compiler launcher under which two build
# directories of this tree hit the same cached objects.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
package_build_args=(
  -DCMAKE_BUILD_TYPE=None
  "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
  "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
  "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
)
if command -v ccache >/dev/null; then
  # Paths under the tree are hashed relative to the build directory, and the
  # build directory itself is left out of the hash (the packages are
  # stripped, so its name in the debug information does not matter).
  ccache_launcher="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=true;ccache"
  package_build_args+=("-DCMAKE_C_COMPILER_LAUNCHER=$ccache_launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$ccache_launcher")
fi
