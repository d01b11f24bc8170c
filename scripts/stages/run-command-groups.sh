#!/usr/bin/env bash
# The main command (scripts/run.sh) sets up only what it needs: none of the
# package groups it names may bring cross compilers, wine or clang-tidy.
set -euo pipefail
cd "$(dirname "$0")/../.."
groups=$(bash scripts/run.sh --groups)
[ -n "$groups" ] || { echo "scripts/run.sh names no package groups (it would install them all)" >&2; exit 1; }
status=0
for group in $groups; do
  file=scripts/packages/$group.txt
  [ -f "$file" ] || { echo "scripts/run.sh names the missing group $group" >&2; status=1; continue; }
  if grep -nE '^[[:space:]]*[^#]*(mingw|wine|clang-tidy|crossbuild|gcc-[a-z0-9_-]+-linux-gnu|arch:)' "$file" >&2; then
    echo "$file: the main command would install the packages above" >&2
    status=1
  fi
done
[ $status -eq 0 ] && echo "scripts/run.sh sets up the groups: $groups (no cross compilers, wine or clang-tidy)"
exit $status
