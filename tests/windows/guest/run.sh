#!/usr/bin/env bash
# run.sh: the 32-bit Windows test programs and the win32 distribution
# (tests/windows/run_programs.sh 32)
# under wine in a QEMU guest, for hosts whose kernel cannot run 32-bit
# programs. The guest boots the distribution kernel, which can, with the
# helper in tests/kernel/guest.sh; it reaches the host's /usr and /etc, the
# source tree and a writable shared folder through virtio-9p (in_guest.sh).
#
# The wine prefix is made here on the host by the 64-bit wine
# (tests/windows/new_prefix.sh), which cannot start the 32-bit half of the
# prefix set-up; the 32-bit system folder then gets links to wine's 32-bit
# modules, which is what the guest's 32-bit programs load. Making the prefix
# inside the guest instead takes over five minutes under emulation.
#
# The guest's output is on the console; the programs' own output is in
# build-wintest32/guest/shared/programs.log, printed here at the end.
#
#   NORVIK_WINE32_TIMEOUT  hard limit in seconds for the guest (default 600)
#   NORVIK_KERNEL_VERSION  the guest's kernel (see tests/kernel/guest.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tree="$(cd "$here/../../.." && pwd)"
limit="${NORVIK_WINE32_TIMEOUT:-600}"
builtins32=/usr/lib/i386-linux-gnu/wine/i386-windows
source "$tree/scripts/lib.sh"
version=$(cd "$tree" && norvik_version)
needed=(build-wintest32/tests/windows/norvik_unit_tests.exe build-wintest32/tests/windows/hid_windows_test.exe
        build-wintest32/tests/windows/call_probe.exe build-win32/reader/NorvikReader_Pub.dll
        build-wintest32/tests/windows/exports_sim_test.exe build-wintest32/tests/windows/kit_test.exe
        build-wintest32/msvc_host.exe "build-dist/NorvikReader-$version-win32/bin/norvik.exe"
        /usr/lib/wine/wine "$builtins32/kernel32.dll")
# shellcheck source-path=SCRIPTDIR source=../../kernel/guest.sh
. "$tree/tests/kernel/guest.sh"

cd "$tree"
for file in "${needed[@]}"; do
  [ -e "$file" ] || { guest_say "$file is missing (bash scripts/test.sh wine32-guest builds the programs; scripts/setup.sh wine32-guest installs wine32)"; exit 1; }
done

work="$tree/build-wintest32/guest"
shared="$work/shared"
rm -rf "$shared"
mkdir -p "$shared"
trap 'rm -rf "$shared/prefix"' EXIT

guest_begin "$work" "$here/in_guest.sh" "32-bit wine test"
guest_add_modules virtio_pci 9pnet_virtio 9p

bash tests/windows/new_prefix.sh "$shared/prefix"
syswow64="$shared/prefix/drive_c/windows/syswow64"
mkdir -p "$syswow64"
for module in "$builtins32"/*; do
  [ -e "$syswow64/${module##*/}" ] || ln -s "$module" "$syswow64/"
done

# share TAG PATH [OPTION]: one more virtio-9p share (QEMU doubles commas in values).
shares=()
share() {
  shares+=(-fsdev "local,id=$1,path=${2//,/,,},security_model=none${3:+,$3}"
           -device "virtio-9p-pci,fsdev=$1,mount_tag=$1")
}
share usr /usr readonly=on
share etc /etc readonly=on
share src "$tree" readonly=on
share shared "$shared"

status=0
GUEST_MEMORY=2048 guest_boot "$limit" "" "${shares[@]}" || status=$?
echo "-- the programs' output (in the guest):"
cat "$shared/programs.log" 2>/dev/null || echo "(none)"
if [ "$status" -eq 0 ]; then
  guest_say "32-bit unit tests, hid_windows_test, the stdcall probe and the win32 distribution passed under wine in the guest"
else
  guest_say "the 32-bit programs did not all pass under wine in the guest"
fi
exit "$status"
