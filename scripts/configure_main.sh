#!/usr/bin/env bash
# configure_main.sh [CMAKE-ARGS...]: configures the main build directory
# build/ (everything, tests included; warnings are errors) with the flags of
# the Debian packages, so that scripts/build_debs.sh reuses its objects.
# The stages that use build/ configure it through here.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/package_flags.sh
cmake -S . -B build -G Ninja -DNORVIK_WERROR=ON "${package_build_args[@]}" "$@" >/dev/null
