#!/usr/bin/env bash
# The integrator's reference: Doxygen renders the public header into
# build-docs/html/; an export, parameter or result left undocumented fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
rm -rf build-docs
NORVIK_READER_VERSION=$(sed -n 's/^project(NorvikReader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt) \
  doxygen docs/Doxyfile
documented=$(grep -c 'class="memname"' build-docs/html/NorvikReader_8h.html)
echo "reference in build-docs/html/index.html: $documented documented entries, no warnings"
