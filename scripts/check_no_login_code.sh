#!/usr/bin/env bash
# Checks that no card-login code is built into any binary: neither the code
# that earlier builds carried by default nor CODE (a site's configure-time
# code, if any) shows in the text that `strings` finds in the programs,
# libraries and DLLs under the given paths; in a build without a configured
# code the old default's raw bytes must not appear either.
# Usage: check_no_login_code.sh [--code CODE] PATH...
set -euo pipefail
old_default=A3C59E17
configured=""
if [[ "${1:-}" == "--code" ]]; then
  configured=$2
  shift 2
fi
(($# > 0)) || { echo "usage: $0 [--code CODE] PATH..." >&2; exit 2; }

texts=("$old_default")
[[ -n "$configured" ]] && texts+=("$configured")
raw_bytes=""
[[ -z "$configured" ]] && raw_bytes=$(printf '\xA3\xC5\x9E\x17')

checked=0
found=0
while IFS= read -r -d '' file; do
  # Programs, shared libraries and DLLs only (ELF or PE), compiler probes left out.
  case "$file" in */CMakeFiles/*) continue ;; esac
  magic=$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')
  [[ "$magic" == 7f454c46 || "$magic" == 4d5a* ]] || continue
  checked=$((checked + 1))
  for text in "${texts[@]}"; do
    # grep reads all of it: with -q the early exit would fail strings under pipefail.
    if strings -a "$file" | grep -iF -- "$text" >/dev/null; then
      echo "$file: carries a login code as text" >&2
      found=$((found + 1))
    fi
  done
  if [[ -n "$raw_bytes" ]] && LC_ALL=C grep -qaF -- "$raw_bytes" "$file"; then
    echo "$file: carries the old default login code's bytes" >&2
    found=$((found + 1))
  fi
done < <(find "$@" -type f \( -perm -u+x -o -name '*.so*' -o -name '*.dll' \) -print0)

((checked > 0)) || { echo "no binaries found under $*" >&2; exit 1; }
((found == 0)) || exit 1
echo "$checked binaries checked: no login code built in"
