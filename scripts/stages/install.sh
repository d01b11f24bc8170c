#!/usr/bin/env bash
# The installed copy, used as an integrator would: installs the main build
# (library, simulator, tools) into a temporary prefix, checks that
# nothing went outside it, builds examples/encoder_info.c
# against it once with pkg-config and once with a minimal find_package
# project, runs both against the simulator, and compiles the installed header
# as C89, C99 and C++17 with warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
root=$PWD
build=$root/build
make_work_dir
fail() { echo "install: $*" >&2; exit 1; }

echo "== install the main build"
prefix=$work/prefix
install_main_build "$prefix"
version=$(norvik_version)
major=${version%%.*}

echo "== installed files"
expected=(
  "include/NorvikReader.h"
  "lib/libNorvikReader.so"
  "lib/libNorvikReader.so.$major"
  "lib/libNorvikReader.so.$version"
  "lib/pkgconfig/NorvikReader.pc"
  "lib/cmake/NorvikReader/NorvikReaderConfig.cmake"
  "lib/cmake/NorvikReader/NorvikReaderConfigVersion.cmake"
  "lib/cmake/NorvikReader/NorvikReaderTargets.cmake"
  "bin/norvik-encoder-sim"
  "share/man/man1/norvik-encoder-sim.1.gz"
  "share/doc/NorvikReader/LICENSE"
)
for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || fail "missing $f"; done
[ "$(readlink "$prefix/lib/libNorvikReader.so")" = "libNorvikReader.so.$major" ] || fail "the development link does not point at the soname"
[ "$(readlink "$prefix/lib/libNorvikReader.so.$major")" = "libNorvikReader.so.$version" ] || fail "the soname link does not point at the library"
soname=$(objdump -p "$prefix/lib/libNorvikReader.so.$version" | awk '$1 == "SONAME" { print $2 }')
[ "$soname" = "libNorvikReader.so.$major" ] || fail "soname is '$soname'"
# Only the public header is installed, and it includes nothing of the build.
[ "$(find "$prefix/include" -type f | wc -l)" -eq 1 ] || fail "more than the one public header installed"
echo "${#expected[@]} files in place; soname $soname"

echo "== pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion NorvikReader)" = "$version" ] || fail "pkg-config version is not $version"
pc_flags=$(pkg-config --cflags --libs NorvikReader)
echo "pkg-config --cflags --libs NorvikReader: $pc_flags"
# shellcheck disable=SC2086  # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/encoder_info.c $pc_flags -o "$work/encoder_info_pc"

echo "== find_package"
mkdir -p "$work/consumer"
cp examples/encoder_info.c "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(encoder_info C)
find_package(NorvikReader 1.0 REQUIRED)
add_executable(encoder_info encoder_info.c)
target_link_libraries(encoder_info PRIVATE NorvikReader::NorvikReader)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer/build" >/dev/null
# A newer major version must not be taken for this one.
sed 's/find_package(NorvikReader 1.0 REQUIRED)/find_package(NorvikReader 99 REQUIRED)/' \
  "$work/consumer/CMakeLists.txt" >"$work/consumer/newer.txt"
mkdir -p "$work/newer"
cp "$work/consumer/newer.txt" "$work/newer/CMakeLists.txt"
cp examples/encoder_info.c "$work/newer/"
if cmake -S "$work/newer" -B "$work/newer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(NorvikReader 99) accepted version $version"
fi
echo "find_package(NorvikReader 1.0) found $version; 99 refused"

echo "== both builds against the installed simulator"
encoder="$work/encoder"
start_sim "$encoder" "$work/sim.log" "$prefix/bin/norvik-encoder-sim" --command "place guest 00A1C30D" ||
  fail "the simulator did not start"
for program in "$work/encoder_info_pc" "$work/consumer/build/encoder_info"; do
  library=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$program" | awk '/libNorvikReader/ { print $3 }')
  [ "$library" = "$prefix/lib/libNorvikReader.so.$major" ] || fail "$program loads '$library'"
  output=$(LD_LIBRARY_PATH="$prefix/lib" NORVIK_VIRTUAL_HID_DIR="$encoder" timeout 20 "$program") ||
    fail "$program failed: $output"
  grep -q '^Encoder found and sounded\.$' <<<"$output" || fail "$program: unexpected output: $output"
  grep -q '^Clock: *20[0-9][0-9]-' <<<"$output" || fail "$program: no clock in: $output"
  echo "$(basename "$(dirname "$program")")/$(basename "$program"): $(tr '\n' ' ' <<<"$output")"
done

echo "== the installed header as C89, C99 and C++17"
cat >"$work/header.c" <<'C'
#include <NorvikReader.h>
#if NORVIK_READER_VERSION_MAJOR < 1
#error version macros missing
#endif
int main(void) {
    uint8_t uid[4];
    return ReadRFID(uid) == NORVIK_RESULT_OK ? 0 : 1;
}
C
cp "$work/header.c" "$work/header.cpp"
strict_c=(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wsign-conversion -Wstrict-prototypes -Wmissing-prototypes)
for std in c89 c99; do
  cc -std=$std "${strict_c[@]}" -I"$prefix/include" -c "$work/header.c" -o "$work/header-$std.o"
done
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast \
  -I"$prefix/include" -c "$work/header.cpp" -o "$work/header-cxx17.o"
# The macros agree with the installed version.
printf '#include <stdio.h>\n#include <NorvikReader.h>\nint main(void) { printf("%%d.%%d.%%d\\n", NORVIK_READER_VERSION_MAJOR, NORVIK_READER_VERSION_MINOR, NORVIK_READER_VERSION_PATCH); return 0; }\n' >"$work/version.c"
cc -I"$prefix/include" "$work/version.c" -o "$work/version"
[ "$("$work/version")" = "$version" ] || fail "the header's version macros say $("$work/version"), the project $version"
echo "NorvikReader $version installed and used: pkg-config, find_package, C89, C99, C++17"
