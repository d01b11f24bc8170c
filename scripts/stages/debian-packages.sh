#!/usr/bin/env bash
# The Debian packages: builds them with CPack (scripts/build_debs.sh), checks
# their control fields, the split (the desk package norvik without Qt, the Qt
# tools in norvik-tools), where their files go, that the descriptions name
# what each installs and that the paths the manual pages cite are installed,
# runs lintian (no error allowed), then unpacks them into a temporary root and
# builds and runs the integrator example against the packaged library and
# simulator.
set -euo pipefail
# Outputs are checked with grep -q on a here-string, not through a pipe:
# grep -q stops reading at the first match, and under pipefail the writer's
# SIGPIPE would fail the check at random.
cd "$(dirname "$0")/../.."
source scripts/lib.sh
make_work_dir
problems=0
problem() { echo "debian: $*" >&2; problems=$((problems + 1)); }

echo "== build"
bash scripts/build_debs.sh
version=$(norvik_version)
major=${version%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
runtime=libnorvikreader$major
deb() { echo "build-deb/${1}_${version}_${arch}.deb"; }
packages=("$runtime" libnorvikreader-dev norvik norvik-tools)
for package in "${packages[@]}"; do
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
for package in "${packages[@]}"; do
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
expect_field norvik Depends "(^|, )$runtime \(= $version\)"
expect_field norvik Replaces "^norvik-tools \(<< $version~\)\$"
expect_field norvik Breaks "^norvik-tools \(<< $version~\)\$"
# The desk package: nothing of Qt, nor of the display server.
desk_relations="$(field norvik Depends), $(field norvik Recommends)"
if grep -Eiq 'qt|libx11|libxcb|libgl' <<<"$desk_relations"; then problem "norvik depends on a graphical toolkit: $desk_relations"; fi
expect_field norvik-tools Depends "(^|, )$runtime \(= $version\)"
expect_field norvik-tools Depends "(^|, )norvik \(= $version\)"
expect_field norvik-tools Depends '(^|, )libqt6widgets6 '
expect_field norvik-tools Recommends '(^|, )fonts-arphic-uming(, |$)'
# Upgrading norvik-tools removes the autostart entry earlier versions put
# under /etc (it started an agent for every desktop user).
for script in preinst postinst postrm; do
  grep -q 'rm_conffile /etc/xdg/autostart/norvik-agent.desktop' \
    <<<"$(dpkg-deb --ctrl-tarfile "$(deb norvik-tools)" | tar -xOf - "./$script" 2>/dev/null)" || problem "norvik-tools: $script does not remove the old autostart entry"
done
dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xOf - ./shlibs >"$work/shlibs"
grep -qx "libNorvikReader $major $runtime (>= $version)" "$work/shlibs" || problem "$runtime: shlibs is '$(cat "$work/shlibs")'"
grep -qx 'activate-noawait ldconfig' <<<"$(dpkg-deb --ctrl-tarfile "$(deb "$runtime")" | tar -xOf - ./triggers)" ||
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
check_places norvik "^/usr/bin/norvik(-agent|-encoder-sim|-uhid-bridge|-gadget-bridge)?$|^/usr/share/(man/man1|bash-completion/completions|doc/norvik|norvik-agent)/|^/usr/lib/(udev/rules\\.d|systemd/user)/"
check_places norvik-tools "^/usr/bin/(ReaderWorkbench|CheckoutQrTool)$|^/usr/share/(applications|icons/hicolor|man/man1|doc/norvik-tools)/"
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
expect_files norvik /usr/bin/norvik /usr/bin/norvik-agent /usr/bin/norvik-encoder-sim /usr/bin/norvik-uhid-bridge \
  /usr/share/bash-completion/completions/norvik /usr/lib/systemd/user/norvik-agent.service \
  /usr/share/norvik-agent/norvik-agent.desktop /usr/share/norvik-agent/norvik-agent@.service \
  /usr/lib/udev/rules.d/70-norvik-encoder.rules \
  /usr/share/doc/norvik/json.md /usr/share/doc/norvik/agent.md /usr/share/doc/norvik/access.md \
  /usr/share/doc/norvik/deployment.md /usr/share/doc/norvik/norvik.md /usr/share/doc/norvik/simulator.md \
  /usr/share/doc/norvik/copyright
expect_files norvik-tools /usr/bin/ReaderWorkbench /usr/bin/CheckoutQrTool \
  /usr/share/applications/norvik-readerworkbench.desktop /usr/share/applications/norvik-checkoutqrtool.desktop \
  /usr/share/icons/hicolor/scalable/apps/norvik-readerworkbench.svg \
  /usr/share/icons/hicolor/scalable/apps/norvik-checkoutqrtool.svg /usr/share/doc/norvik-tools/copyright
expect_files norvik /usr/bin/norvik-gadget-bridge /usr/share/norvik-agent/client/norvik-agent.mjs \
  /usr/share/norvik-agent/client/norvik-agent.d.ts
# Nothing under /etc: no package starts an agent for every user.
for package in "${packages[@]}"; do
  if grep -q '^/etc/' <<<"$(files "$package")"; then problem "$package: installs under /etc: $(files "$package" | grep '^/etc/')"; fi
done
# Each program's manual page in the program's package, and the description
# naming every program the package installs.
for package in norvik norvik-tools; do
  for program in $(files "$package" | sed -n 's|^/usr/bin/||p'); do
    [ -f "docs/man/$program.1" ] && expect_files "$package" "/usr/share/man/man1/$program.1.gz"
    grep -qw -- "$program" <<<"$(field "$package" Description)" || problem "$package: the description does not name $program"
  done
done

echo "== the paths the manual pages cite"
root=$work/root
for package in "${packages[@]}"; do dpkg-deb -x "$(deb "$package")" "$root"; done
# Rendered (roff escapes its hyphens) on one line each (no line breaks in a path).
for page in "$root"/usr/share/man/man1/*.1.gz; do
  for path in $(LC_ALL=C MANWIDTH=1000 man -l "$page" 2>/dev/null | grep -o '/usr/[A-Za-z0-9_./@-]*[A-Za-z0-9_]' | sort -u); do
    [ -e "$root$path" ] || problem "$(basename "$page"): cites $path, which no package installs"
  done
done
# The pages the library's and the programs' messages cite (reader/outcome/guides.h).
cited=$(cat "$root"/usr/bin/norvik* "$root"/usr/lib/*/libNorvikReader.so.* | { grep -ao '/usr/share/doc/norvik/[a-z-]*\.md' || true; } | sort -u)
[ -n "$cited" ] || problem "no message of the programs cites a page under /usr/share/doc/norvik"
for path in $cited; do
  [ -e "$root$path" ] || problem "a message cites $path, which no package installs"
done
grep -qx "ExecStart=/usr/bin/norvik-agent serve" "$root/usr/lib/systemd/user/norvik-agent.service" ||
  problem "norvik-agent.service: ExecStart does not name /usr/bin/norvik-agent"
grep -qx "ExecStart=/usr/bin/norvik-agent serve" "$root/usr/share/norvik-agent/norvik-agent@.service" ||
  problem "norvik-agent@.service: ExecStart does not name /usr/bin/norvik-agent"
[ $problems -eq 0 ] || exit 1
for package in "${packages[@]}"; do
  echo "$package: $(files "$package" | wc -l) files, Depends: $(field "$package" Depends)"
done

echo "== lintian"
lintian_status=0
lintian --fail-on error --tag-display-limit 0 "$(deb "$runtime")" "$(deb libnorvikreader-dev)" "$(deb norvik)" "$(deb norvik-tools)" \
  >"$work/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ $lintian_status -eq 0 ] || { echo "debian: lintian reports errors" >&2; exit 1; }
echo "lintian: no errors"

echo "== the unpacked packages in use"
export PKG_CONFIG_PATH="$root/usr/lib/$multiarch/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror examples/encoder_info.c $(pkg-config --cflags --libs NorvikReader) \
  -o "$work/encoder_info"
encoder=$work/encoder
start_sim "$encoder" "$work/sim.log" "$root/usr/bin/norvik-encoder-sim" ||
  { echo "debian: the packaged simulator did not start" >&2; exit 1; }
output=$(LD_LIBRARY_PATH="$root/usr/lib/$multiarch" NORVIK_VIRTUAL_HID_DIR="$encoder" timeout 20 "$work/encoder_info") ||
  { cat "$work/sim.log"; echo "debian: encoder_info against the packaged library failed: $output" >&2; exit 1; }
grep -q '^Encoder found and sounded\.$' <<<"$output" || { echo "debian: unexpected output: $output" >&2; exit 1; }
for program in norvik norvik-agent; do
  LD_LIBRARY_PATH="$root/usr/lib/$multiarch" "$root/usr/bin/$program" --version >/dev/null ||
    { echo "debian: the packaged $program does not start" >&2; exit 1; }
done
echo "packages ${packages[*]} $version: fields, split, files, manual pages, lintian and use checked"
