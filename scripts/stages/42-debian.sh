#!/usr/bin/env bash
# The Debian packages: builds them with CPack (scripts/build_debs.sh), checks
# their control fields and where their files go, runs lintian (no error
# allowed), then unpacks them into a temporary root and builds and runs the
# integrator example against the packaged library and simulator.
set -euo pipefail
cd "$(dirname "$0")/../.."
work=$(mktemp -d)
sim=""
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
problems=0
problem() { echo "debian: $*" >&2; problems=$((problems + 1)); }

echo "== build"
bash scripts/build_debs.sh
version=$(sed -n 's/^project(NorvikReader VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=libnorvikreader$major
deb() { echo "build-deb/${1}_${version}_${arch}.deb"; }
for package in "$runtime" libnorvikreader-dev norvik-tools; do
  [ -f "$(deb "$package")" ] || problem "no package $(deb "$package")"
done
[ $problems -eq 0 ] || exit 1

echo "== control fields"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
expect_field() {  # PACKAGE FIELD EXTENDED-REGEX
  local value
  value=$(field "$1" "$2")
  grep -Eq "$3" <<<"$value" || problem "$1: $2 is '$value', expected /$3/"
}
for package in "$runtime" libnorvikreader-dev norvik-tools; do
  expect_field "$package" Package "^$package\$"
  expect_field "$package" Version "^$version\$"
  expect_field "$package" Architecture "^$arch\$"
  expect_field "$package" Maintainer '^[^<]+ <[^@> ]+@[^> ]+>$'
  expect_field "$package" Description '.'
done
expect_field "$runtime" Section '^libs$'
expect_field "$runtime" Depends '(^|, )libc6 \(>= [0-9.]+\)'
expect_field "$runtime" Depends '(^|, )libstdc\+\+6 '
expect_field libnorvikreader-dev Section '^libdevel$'
expect_field libnorvikreader-dev Depends "(^|, )$runtime \(= $version\)"
expect_field norvik-tools Depends "(^|, )$runtime \(= $version\)"
expect_field norvik-tools Depends '(^|, )libqt6widgets6 '
expect_field norvik-tools Recommends '(^|, )fonts-arphic-uming(, |$)'
dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xOf - ./shlibs >"$work/shlibs"
grep -qx "libNorvikReader $major $runtime (>= $version)" "$work/shlibs" || problem "$runtime: shlibs is '$(cat "$work/shlibs")'"
dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xOf - ./triggers | grep -qx 'activate-noawait ldconfig' ||
  problem "$runtime: no ldconfig trigger"

echo "== file lists"
files() { dpkg-deb -c "$(deb "$1")" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|'; }
# Every file of a package must lie where Debian expects that kind of file.
check_places() {  # PACKAGE EXTENDED-REGEX-OF-ALLOWED-PATHS
  local stray
  stray=$(files "$1" | grep -Ev "$2" || true)
  [ -z "$stray" ] || problem "$1: files out of place: $stray"
}
check_places "$runtime" "^/usr/lib/$multiarch/libNorvikReader\\.so\\.[0-9.]+$|^/usr/share/doc/$runtime/(copyright|changelog\\.gz)$"
check_places libnorvikreader-dev "^/usr/include/NorvikReader\\.h$|^/usr/lib/$multiarch/(libNorvikReader\\.so|pkgconfig/NorvikReader\\.pc|cmake/NorvikReader/[A-Za-z-]+\\.cmake)$|^/usr/share/doc/libnorvikreader-dev/(copyright|changelog\\.gz)$"
check_places norvik-tools "^/usr/bin/[A-Za-z-]+$|^/usr/share/(applications|icons/hicolor|man/man[1-8]|bash-completion/completions|doc/norvik-tools)/|^/usr/lib/(udev/rules\\.d|systemd/system|systemd/user)/|^/etc/xdg/autostart/|^/usr/share/[a-z-]+/"
expect_files() {  # PACKAGE PATH...
  local package=$1 list
  shift
  list=$(files "$package")
  for path in "$@"; do grep -qxF "$path" <<<"$list" || problem "$package: lacks $path"; done
}
expect_files "$runtime" "/usr/lib/$multiarch/libNorvikReader.so.$major" "/usr/lib/$multiarch/libNorvikReader.so.$version" \
  "/usr/share/doc/$runtime/copyright"
expect_files libnorvikreader-dev /usr/include/NorvikReader.h "/usr/lib/$multiarch/libNorvikReader.so" \
  "/usr/lib/$multiarch/pkgconfig/NorvikReader.pc" "/usr/lib/$multiarch/cmake/NorvikReader/NorvikReaderConfig.cmake" \
  "/usr/lib/$multiarch/cmake/NorvikReader/NorvikReaderConfigVersion.cmake"
expect_files norvik-tools /usr/bin/norvik-encoder-sim /usr/bin/ReaderWorkbench /usr/bin/CheckoutQrTool \
  /usr/share/man/man1/norvik-encoder-sim.1.gz \
  /usr/share/applications/norvik-readerworkbench.desktop /usr/share/applications/norvik-checkoutqrtool.desktop \
  /usr/share/icons/hicolor/scalable/apps/norvik-readerworkbench.svg \
  /usr/share/icons/hicolor/scalable/apps/norvik-checkoutqrtool.svg
[ -f sim/uhid_bridge.cpp ] && expect_files norvik-tools /usr/bin/norvik-uhid-bridge
[ -f sim/gadget_bridge.cpp ] && expect_files norvik-tools /usr/bin/norvik-gadget-bridge
[ -f data/udev/70-norvik-encoder.rules ] && expect_files norvik-tools /usr/lib/udev/rules.d/70-norvik-encoder.rules
[ -d tools/agent/client ] && expect_files norvik-tools /usr/share/norvik-agent/client/norvik-agent.mjs \
  /usr/share/norvik-agent/client/norvik-agent.d.ts
for page in docs/man/*.1; do
  program=$(basename "$page" .1)
  if files norvik-tools | grep -qx "/usr/bin/$program"; then
    expect_files norvik-tools "/usr/share/man/man1/$program.1.gz"
  fi
done
[ $problems -eq 0 ] || exit 1
for package in "$runtime" libnorvikreader-dev norvik-tools; do
  echo "$package: $(files "$package" | wc -l) files, Depends: $(field "$package" Depends)"
done

echo "== lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$(deb "$runtime")" "$(deb libnorvikreader-dev)" "$(deb norvik-tools)" \
  >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ $lintian_status -eq 0 ] || { echo "debian: lintian reports errors" >&2; exit 1; }
echo "lintian: no errors"

echo "== the unpacked packages in use"
root=$work/root
for package in "$runtime" libnorvikreader-dev norvik-tools; do dpkg-deb -x "$(deb "$package")" "$root"; done
export PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/encoder_info.c $(pkg-config --cflags --libs NorvikReader) \
  -o "$work/encoder_info"
encoder=$work/encoder
"$root/usr/bin/norvik-encoder-sim" --dir "$encoder" </dev/null >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -S "$encoder/encoder" ] && break; sleep 0.1; done
output=$(LD_LIBRARY_PATH="$root/usr/lib/$multiarch" NORVIK_VIRTUAL_HID_DIR="$encoder" timeout 20 "$work/encoder_info") ||
  { cat "$work/sim.log"; echo "debian: encoder_info against the packaged library failed: $output" >&2; exit 1; }
grep -q '^Encoder found and sounded\.$' <<<"$output" || { echo "debian: unexpected output: $output" >&2; exit 1; }
echo "packages $runtime, libnorvikreader-dev, norvik-tools $version: fields, files, lintian and use checked"
