#!/usr/bin/env bash
# The integrator's reference: Doxygen renders the public header into
# build-docs/html/; an export, parameter or result left undocumented fails.
# The latest CHANGELOG entry is the project's version.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
version=$(norvik_version)
latest=$(sed -n 's/^## \[\([0-9.]*\)\].*/\1/p' CHANGELOG.md | head -n 1)
[ "$latest" = "$version" ] || { echo "CHANGELOG.md: latest entry is '$latest', the project is $version" >&2; exit 1; }
rm -rf build-docs
NORVIK_READER_VERSION=$version doxygen docs/Doxyfile
documented=$(grep -c 'class="memname"' build-docs/html/NorvikReader_8h.html)
echo "reference in build-docs/html/index.html: $documented documented entries, no warnings"
