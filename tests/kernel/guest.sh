# shellcheck shell=bash
# Sourced by the scripts that boot the distribution kernel in QEMU to run a
# test inside it (tests/kernel/run.sh, tests/windows/guest/run.sh). The guest
# boots a small initramfs whose /init (guest_init.sh) mounts the kernel file
# systems, loads the listed modules, runs /test.sh and prints one sentinel
# line with its result on the serial console; the host reads that line.
#
#   guest_begin WORK TEST_SCRIPT NAME
#                                   fresh initramfs tree in WORK/root with busybox, /init and /test.sh
#   guest_add_modules MODULE...      the modules and the ones they depend on, in load order
#   guest_module_options MODULE OPTION...
#                                   options for a module added already (e.g. num=4)
#   guest_boot LIMIT APPEND [QEMU ARGUMENT...]
#                                   packs the tree, boots it at most LIMIT s, judges the sentinel
#
#   NORVIK_KERNEL_ROOT     where the kernels are: boot/vmlinuz-V and lib/modules/V under it (default:
#                          the tree's build-kernel/, which scripts/fetch_kernel.sh fills, else /)
#   NORVIK_KERNEL_VERSION  the kernel (default: the newest with boot/vmlinuz-V and lib/modules/V)
#   GUEST_MEMORY           the guest's memory in MiB (default 1024)
#   NORVIK_GUEST_ACCEL     kvm or tcg (default: kvm where the host can run it, tcg otherwise)

guest_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
guest_sentinel="NORVIK-GUEST-TEST:"
PATH="$PATH:/sbin:/usr/sbin"

guest_say() { echo "$(basename "$0"): $*"; }

# The kernels' root without its last slash ("" for /).
guest_kernel_root="${NORVIK_KERNEL_ROOT:-}"
if [ -z "$guest_kernel_root" ]; then
  guest_kernel_root="$(cd "$guest_lib_dir/../.." && pwd)/build-kernel"
  compgen -G "$guest_kernel_root/boot/vmlinuz-*" >/dev/null || guest_kernel_root=/
fi
guest_kernel_root="${guest_kernel_root%/}"

guest_newest_kernel() {
  local dir version found=""
  for dir in "$guest_kernel_root"/lib/modules/*/; do
    version="$(basename "$dir")"
    [ -r "$guest_kernel_root/boot/vmlinuz-$version" ] && found="$(printf '%s\n%s\n' "$found" "$version" | sort -V | tail -n 1)"
  done
  echo "$found"
}

# guest_begin WORK TEST_SCRIPT NAME: sets guest_work, guest_root, guest_version,
# guest_kernel; NAME names the test in the closing line.
guest_begin() {
  guest_work="$1"
  guest_name="$3"
  guest_root="$guest_work/root"
  guest_version="${NORVIK_KERNEL_VERSION:-$(guest_newest_kernel)}"
  guest_kernel="$guest_kernel_root/boot/vmlinuz-$guest_version"
  if [ -z "$guest_version" ] || [ ! -r "$guest_kernel" ]; then
    guest_say "no readable kernel ($guest_kernel_root/boot/vmlinuz-VERSION with $guest_kernel_root/lib/modules/VERSION; bash scripts/fetch_kernel.sh fetches one)"
    return 1
  fi
  local busybox
  busybox="$(command -v busybox)" || { guest_say "busybox is missing (busybox-static)"; return 1; }
  # Only a static busybox runs in a guest without the host's libraries.
  if ldd "$busybox" >/dev/null 2>&1; then
    guest_say "$busybox is linked dynamically (busybox-static is needed)"
    return 1
  fi
  rm -rf "$guest_root"
  mkdir -p "$guest_root"/{bin,dev,proc,sys,tmp,run,lib/modules}
  cp -L "$busybox" "$guest_root/bin/busybox"
  install -m 755 "$guest_lib_dir/guest_init.sh" "$guest_root/init"
  install -m 755 "$2" "$guest_root/test.sh"
  : >"$guest_root/modules.order"
  # The kernel's built-in initramfs has a console node too; make one where we may.
  mknod -m 600 "$guest_root/dev/console" c 5 1 2>/dev/null || true
}

# Each module after the ones it depends on, decompressed for busybox insmod.
guest_add_modules() {
  local module kind path name
  for module in "$@"; do
    modprobe -d "${guest_kernel_root:-/}" --show-depends -S "$guest_version" "$module" | while read -r kind path _; do
      [ "$kind" = insmod ] || continue  # "builtin NAME": nothing to load
      name="$(basename "$path")"
      name="${name%.xz}"; name="${name%.zst}"; name="${name%.gz}"
      grep -qxF "$name" "$guest_root/modules.order" && continue
      case "$path" in
        *.xz) xz -dc "$path" ;;
        *.zst) zstd -qdc "$path" ;;
        *.gz) gzip -dc "$path" ;;
        *) cat "$path" ;;
      esac >"$guest_root/lib/modules/$name"
      echo "$name" >>"$guest_root/modules.order"
    done
  done
}

# The init script passes the rest of a module's line to insmod.
guest_module_options() {
  local module="$1" name="$1.ko"
  shift
  sed -i "s/^$name\( .*\)\?\$/$name $*/" "$guest_root/modules.order"
  grep -qxF "$name $*" "$guest_root/modules.order" || { guest_say "module $module is not added"; return 1; }
}

# kvm or tcg. A /dev/kvm that opens is not enough: in a machine without
# hardware virtualisation (no vmx or svm flag) the device can be there while
# a KVM guest never boots.
guest_accelerator() {
  case "${NORVIK_GUEST_ACCEL:-}" in
    kvm|tcg) echo "$NORVIK_GUEST_ACCEL"; return ;;
  esac
  if [ -r /dev/kvm ] && [ -w /dev/kvm ] && grep -qwE 'vmx|svm' /proc/cpuinfo; then
    echo kvm
  else
    echo tcg
  fi
}

# guest_boot LIMIT APPEND [QEMU ARGUMENT...]: 0 when the guest's test passed.
# The console goes to standard output and to WORK/console.log.
guest_boot() {
  local limit="$1" append="$2" accel mode status elapsed result start
  shift 2
  (cd "$guest_root" && find . -print0 | cpio --null -o -H newc --quiet) >"$guest_work/initramfs.cpio"
  if [ "$(guest_accelerator)" = kvm ]; then
    accel=(-accel kvm -cpu host)
    mode=KVM
  else
    # QEMU's TCG (7.2) checks the stack reads of an IRET made in user mode as
    # supervisor reads, which SMAP then forbids; wine returns from its signal
    # handlers with such an IRET. The guest CPU has no SMAP.
    accel=(-accel tcg -cpu "max,-smap")
    mode=TCG
  fi
  guest_say "booting $guest_kernel ($mode), at most $limit s"
  start=$SECONDS
  set +e
  timeout -k 10 "$limit" qemu-system-x86_64 "${accel[@]}" -m "${GUEST_MEMORY:-1024}" -smp 2 \
    -nographic -nic none -no-reboot -kernel "$guest_kernel" -initrd "$guest_work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 loglevel=4 $append" "$@" </dev/null |
    tr -d '\r' | tee "$guest_work/console.log"
  status=${PIPESTATUS[0]}
  set -e
  elapsed=$((SECONDS - start))
  result="$(grep -a "^$guest_sentinel" "$guest_work/console.log" | tail -n 1 || true)"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    guest_say "no result within $limit s"
    return 1
  fi
  case "$result" in
    "$guest_sentinel PASS")
      guest_say "$guest_name passed in $elapsed s ($mode, boot included)" ;;
    "")
      guest_say "the machine ended without a result (QEMU exit $status) after $elapsed s"
      return 1 ;;
    *)
      guest_say "$guest_name failed after $elapsed s: ${result#"$guest_sentinel "}"
      return 1 ;;
  esac
}
