#!/usr/bin/env bash
# build_msvc_host.sh 32|64: builds tests/windows/msvc_host.c as a Visual C++
# project would: clang in MSVC mode compiles it, lld-link links it against
# the distribution's import library (build-dist/NorvikReader-VERSION-winNN/
# lib/NorvikReader_Pub.lib, made by dlltool) with no C runtime and an entry
# point of its own. kernel32's three functions come from an import library
# that llvm-dlltool makes here. Writes build-wintestNN/msvc_host.exe and
# prints its path.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
version=$(norvik_version)
case "${1:-}" in
  32) target=i686-pc-windows-msvc machine=i386 kernel32=(ExitProcess@4 GetStdHandle@4 WriteFile@20)
      link_options=(/safeseh:no) ;;  # dlltool's import library carries no safe exception handler table
  64) target=x86_64-pc-windows-msvc machine=i386:x86-64 kernel32=(ExitProcess GetStdHandle WriteFile)
      link_options=() ;;
  *) echo "usage: build_msvc_host.sh 32|64" >&2; exit 2 ;;
esac
kit="build-dist/NorvikReader-$version-win$1"
out="build-wintest$1"
[ -f "$kit/lib/NorvikReader_Pub.lib" ] || { echo "build_msvc_host.sh: no $kit (scripts/windows_dist.sh packs it)" >&2; exit 1; }
for tool in clang lld-link llvm-dlltool; do
  command -v "$tool" >/dev/null || { echo "build_msvc_host.sh: $tool is missing (scripts/setup.sh windows)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# -ffreestanding: no C library headers; -fno-builtin: no calls into one.
clang --target="$target" -O2 -ffreestanding -fno-builtin -fno-stack-protector -Wall -Wextra -Werror \
  -I"$kit/include" -c tests/windows/msvc_host.c -o "$work/msvc_host.obj"
printf 'LIBRARY kernel32.dll\nEXPORTS\n' >"$work/kernel32.def"
printf '  %s\n' "${kernel32[@]}" >>"$work/kernel32.def"
llvm-dlltool -m "$machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
lld-link /nologo /entry:start /subsystem:console /nodefaultlib "${link_options[@]}" /out:"$out/msvc_host.exe" \
  "$work/msvc_host.obj" "$kit/lib/NorvikReader_Pub.lib" "$work/kernel32.lib"
echo "$out/msvc_host.exe"
