#!/usr/bin/env bash
# A program beside the library reaches no private header of reader/: with
# the include paths each program is compiled with, the public header
# compiles and a private header of every layer is not found. And no source
# of the programs climbs out of its folder by a relative include, which
# include paths cannot stop.
# Usage: private_header_test.sh SOURCE_DIR COMPILER PROGRAM=DIR;DIR;... ...
set -euo pipefail
source_dir=$1
compiler=$2
shift 2

private_headers=(text/hex_text.h time/card_time.h settings/places_seam.h question/question.h
                 link/reader_link.h link/platform/hid_platform.h course/course.h checkout/checkout_code.h)
failed=0

compiles() {  # compiles HEADER FLAGS...: whether a source that includes HEADER compiles
  local header=$1
  shift
  printf '#include "%s"\n' "$header" | "$compiler" -fsyntax-only -x c++ - "$@" 2>/dev/null
}

for program_paths in "$@"; do
  program=${program_paths%%=*}
  IFS=';' read -r -a dirs <<<"${program_paths#*=}"
  flags=()
  for dir in "${dirs[@]}"; do [[ -n "$dir" ]] && flags+=("-I$dir"); done
  if ! compiles NorvikReader.h "${flags[@]}"; then
    echo "$program: the public header does not compile with its include paths" >&2
    failed=1
  fi
  for header in "${private_headers[@]}"; do
    if compiles "$header" "${flags[@]}"; then
      echo "$program: reaches the library's private header $header" >&2
      failed=1
    fi
  done
done

if climbing=$(cd "$source_dir" && git grep -n -E '#include "[^"]*\.\./' -- tools examples); then
  echo "relative includes out of their folder:" >&2
  echo "$climbing" >&2
  failed=1
fi

[[ $failed == 0 ]] && echo "$# programs: public header only, ${#private_headers[@]} private headers out of reach"
exit $failed
