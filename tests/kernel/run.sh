#!/usr/bin/env bash
# run.sh BUILD_DIR: the hidraw backend against a real kernel. Boots the
# installed distribution kernel in QEMU (KVM when /dev/kvm can be used, TCG
# otherwise) with a small initramfs: static busybox, the hid, uhid and
# hid-generic modules, kernel_hidraw_test, norvik-encoder-sim,
# norvik-uhid-bridge and the libraries they need. The guest's /init
# (init.sh) runs the test and prints one sentinel line; exit 0 when it says
# PASS. Everything is built under BUILD_DIR/kernel-test.
#
#   NORVIK_KERNEL_VERSION  the kernel (default: the newest with /boot/vmlinuz-V and /lib/modules/V)
#   NORVIK_KERNEL_TIMEOUT  hard limit in seconds for boot and test (default 300)
#   GTEST_FILTER           passed on to the test (no spaces)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR}" && pwd)"
limit="${NORVIK_KERNEL_TIMEOUT:-300}"
sentinel="NORVIK-KERNEL-TEST:"
programs=(tests/kernel_hidraw_test sim/norvik-encoder-sim sim/norvik-uhid-bridge)
modules=(hid uhid hid-generic)
PATH="$PATH:/sbin:/usr/sbin"

say() { echo "run.sh: $*"; }

newest_kernel() {
  local dir version found=""
  for dir in /lib/modules/*/; do
    version="$(basename "$dir")"
    [ -r "/boot/vmlinuz-$version" ] && found="$(printf '%s\n%s\n' "$found" "$version" | sort -V | tail -n 1)"
  done
  echo "$found"
}

version="${NORVIK_KERNEL_VERSION:-$(newest_kernel)}"
kernel="/boot/vmlinuz-$version"
[ -n "$version" ] && [ -r "$kernel" ] || { say "no readable kernel (/boot/vmlinuz-VERSION with /lib/modules/VERSION)"; exit 1; }
for program in "${programs[@]}"; do
  [ -x "$build/$program" ] || { say "$build/$program is not built"; exit 1; }
done
busybox="$(command -v busybox)" || { say "busybox is missing (busybox-static)"; exit 1; }

work="$build/kernel-test"
root="$work/root"
rm -rf "$root"
mkdir -p "$root"/{bin,dev,proc,sys,tmp,lib/modules,opt/norvik/bin,opt/norvik/lib}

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

cp -L "$busybox" "$root/bin/busybox"
copy_libraries "$busybox"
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
  say "udevadm is missing (udev): the rule's test is skipped"
fi
cp "$here/init.sh" "$root/init"
chmod 755 "$root/init"
# The kernel's built-in initramfs has a console node too; make one where we may.
mknod -m 600 "$root/dev/console" c 5 1 2>/dev/null || true

# Each module after the ones it depends on, decompressed for busybox insmod.
: >"$root/modules.order"
for module in "${modules[@]}"; do
  modprobe --show-depends -S "$version" "$module" | while read -r kind path _; do
    [ "$kind" = insmod ] || continue  # "builtin NAME": nothing to load
    name="$(basename "$path")"
    name="${name%.xz}"; name="${name%.zst}"; name="${name%.gz}"
    grep -qxF "$name" "$root/modules.order" && continue
    case "$path" in
      *.xz) xz -dc "$path" ;;
      *.zst) zstd -qdc "$path" ;;
      *.gz) gzip -dc "$path" ;;
      *) cat "$path" ;;
    esac >"$root/lib/modules/$name"
    echo "$name" >>"$root/modules.order"
  done
done

(cd "$root" && find . -print0 | cpio --null -o -H newc --quiet) >"$work/initramfs.cpio"

if [ -r /dev/kvm ] && [ -w /dev/kvm ]; then
  accel=(-accel kvm -cpu host)
  mode=KVM
else
  accel=(-accel tcg -cpu max)
  mode=TCG
fi
append="console=ttyS0 panic=-1 loglevel=4${GTEST_FILTER:+ GTEST_FILTER=$GTEST_FILTER}"
say "booting $kernel ($mode), at most $limit s"
start=$SECONDS
set +e
timeout -k 10 "$limit" qemu-system-x86_64 "${accel[@]}" -m 1024 -smp 2 -nographic -nic none -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" -append "$append" </dev/null |
  tr -d '\r' | tee "$work/console.log"
qemu_status=${PIPESTATUS[0]}
set -e
elapsed=$((SECONDS - start))

result="$(grep -a "^$sentinel" "$work/console.log" | tail -n 1 || true)"
if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
  say "no result within $limit s"
  exit 1
fi
case "$result" in
  "$sentinel PASS")
    say "real-kernel test passed in $elapsed s ($mode, boot included)" ;;
  "")
    say "the machine ended without a result (QEMU exit $qemu_status) after $elapsed s"
    exit 1 ;;
  *)
    say "real-kernel test failed after $elapsed s: ${result#"$sentinel "}"
    exit 1 ;;
esac
