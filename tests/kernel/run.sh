#!/usr/bin/env bash
# run.sh BUILD_DIR [--bench]: the hidraw backend against a real kernel. Boots
# the distribution kernel in QEMU (tests/kernel/guest.sh: KVM where
# the host can run it, TCG otherwise) with a small initramfs: static busybox,
# the HID modules (hid, uhid, hid-generic, usbhid), the USB gadget ones
# (dummy_hcd with four controllers, libcomposite, usb_f_hid),
# kernel_hidraw_test, norvik-encoder-sim, both bridges and the libraries they
# need. The guest runs the test (hidraw_in_guest.sh) and prints one sentinel
# line; exit 0 when it says PASS. Everything is built under
# BUILD_DIR/kernel-test. With --bench the guest runs usb_latency_bench
# instead of the test.
#
#   NORVIK_KERNEL_ROOT, NORVIK_KERNEL_VERSION  the kernel (tests/kernel/guest.sh)
#   NORVIK_KERNEL_TIMEOUT  hard limit in seconds for boot and test (default 300)
#   GTEST_FILTER           passed on to the test (no spaces)
#   BENCHMARK_FILTER       passed on to the benchmark (no spaces)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [--bench]}" && pwd)"
limit="${NORVIK_KERNEL_TIMEOUT:-300}"
case "${2:-}" in
  "") main=tests/kernel_hidraw_test; name="real-kernel test" ;;
  --bench) main=bench/usb_latency_bench; name="USB latency benchmark" ;;
  *) echo "usage: run.sh BUILD_DIR [--bench]" >&2; exit 2 ;;
esac
programs=("$main" sim/norvik-encoder-sim sim/norvik-uhid-bridge sim/norvik-gadget-bridge)
modules=(hid uhid hid-generic usbhid dummy_hcd usb_f_hid)
usb_controllers=4  # the HID function serves at most four gadgets at once
# shellcheck source-path=SCRIPTDIR source=guest.sh
. "$here/guest.sh"

for program in "${programs[@]}"; do
  [ -x "$build/$program" ] || { guest_say "$build/$program is not built"; exit 1; }
done

guest_begin "$build/kernel-test" "$here/hidraw_in_guest.sh" "$name"
root="$guest_root"
mkdir -p "$root"/{opt/norvik/bin,opt/norvik/lib}

# The shared libraries a program needs: the project's own beside the
# programs, the system's at their own paths.
copy_libraries() {
  local lib destination
  { ldd "$1" 2>/dev/null || true; } | awk '$2 == "=>" && $3 ~ /^\// {print $3} $1 ~ /^\// {print $1}' |
    while read -r lib; do
      case "$lib" in
        "$build"/*) destination="$root/opt/norvik/lib/$(basename "$lib")" ;;
        *) destination="$root$lib" ;;
      esac
      [ -e "$destination" ] && continue
      mkdir -p "$(dirname "$destination")"
      cp -L "$lib" "$destination"
    done
}

for program in "${programs[@]}"; do
  cp "$build/$program" "$root/opt/norvik/bin/"
  copy_libraries "$build/$program"
done
# udevadm and the project's udev rule, to try the rule on the test's devices.
if udevadm="$(command -v udevadm)"; then
  mkdir -p "$root/usr/bin" "$root/etc/udev/rules.d"
  cp -L "$udevadm" "$root/usr/bin/udevadm"
  copy_libraries "$udevadm"
  cp "$here/../../data/udev/70-norvik-encoder.rules" "$root/etc/udev/rules.d/"
  printf 'root:x:0:0:root:/:/bin/sh\n' >"$root/etc/passwd"
  printf 'root:x:0:\nplugdev:x:46:\n' >"$root/etc/group"
else
  guest_say "udevadm is missing (udev): the rule's test is skipped"
fi

guest_add_modules "${modules[@]}"
guest_module_options dummy_hcd "num=$usb_controllers"
# The kernel hands its command line's NAME=VALUE words to /init as its environment.
guest_boot "$limit" "NORVIK_GUEST_PROGRAM=$(basename "$main") ${GTEST_FILTER:+GTEST_FILTER=$GTEST_FILTER} \
${BENCHMARK_FILTER:+BENCHMARK_FILTER=$BENCHMARK_FILTER}"
