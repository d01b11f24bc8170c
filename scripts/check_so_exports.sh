#!/usr/bin/env bash
# Checks that a built libNorvikReader.so makes exactly the listed exports
# visible and nothing else.
# Usage: check_so_exports.sh LIBRARY EXPORT_LIST
set -euo pipefail
library=$1
list=$2
expected=$(grep -E '^[A-Za-z_]' "$list" | awk '{print $1}' | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRr]$/ {print $3}' | sort)
if [[ "$expected" != "$actual" ]]; then
  echo "$library: visible symbols differ from $list" >&2
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  exit 1
fi
echo "$library: $(wc -l <<<"$actual") exports as listed, nothing else visible"
