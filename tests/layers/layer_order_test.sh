#!/usr/bin/env bash
# Every include of the library's code names a header of its own layer or of
# a layer below it: a folder of reader/ never includes from a layer above.
# The public header (layer 0) is included as "NorvikReader.h" and includes
# nothing of the library.
# Usage: layer_order_test.sh READER_DIR LAYER...   (lowest first; a layer is
# its folders, separated by spaces)
set -euo pipefail
reader=$1
shift

declare -A layer_of
level=0
for layer in "$@"; do
  for folder in $layer; do layer_of[$folder]=$level; done
  level=$((level + 1))
done

failed=0
checked=0
while IFS= read -r -d '' file; do
  relative=${file#"$reader"/}
  folder=${relative%%/*}
  own=${layer_of[$folder]:-}
  if [[ -z "$own" ]]; then
    echo "$relative: folder $folder is in no layer" >&2
    failed=1
    continue
  fi
  while IFS= read -r included; do
    checked=$((checked + 1))
    if [[ "$included" == NorvikReader.h ]]; then
      target=${layer_of[include]}
    elif [[ "$included" == */* ]]; then
      target=${layer_of[${included%%/*}]:-}
      [[ -z "$target" ]] && continue  # not a folder of reader/
    else
      continue  # a header of base/ or of the platform
    fi
    if ((target > own)); then
      echo "$relative includes $included: layer $target above its own layer $own" >&2
      failed=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$reader" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

[[ $failed == 0 ]] && echo "$checked includes of reader/ in layer order ($# layers)"
exit $failed
