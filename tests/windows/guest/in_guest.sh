#!/bin/busybox sh
# shellcheck shell=dash
# /test.sh of the machine that tests/windows/guest/run.sh boots (the virtio
# and 9p modules are loaded): builds a root of its own on a tmpfs from the
# host's shares (/usr, /etc and the source tree /src read-only, /shared
# writable, with the wine prefix) and runs the 32-bit test programs there,
# their output to /shared/programs.log; their exit status is the result.
set -e
root=/newroot
mkdir -p "$root"
mount -t tmpfs -o size=256m tmpfs "$root"
mkdir -p "$root/usr" "$root/etc" "$root/src" "$root/shared" "$root/proc" "$root/sys" "$root/dev" \
  "$root/tmp" "$root/run" "$root/root"
# The host's /usr is merged: the top-level system folders point into it.
for folder in bin sbin lib lib32 lib64; do
  ln -s "usr/$folder" "$root/$folder"
done

# share TAG OPTIONS: mounts a 9p share at /TAG of the new root.
share() {
  mount -t 9p -o "trans=virtio,version=9p2000.L,msize=512000,$2" "$1" "$root/$1"
}
share usr ro,cache=loose
share etc ro,cache=loose
share src ro,cache=loose
share shared rw
for folder in proc sys dev; do
  mount -o bind "/$folder" "$root/$folder"
done
mkdir -p "$root/dev/shm"
mount -t tmpfs tmpfs "$root/dev/shm"

echo "guest: root ready $(cut -d' ' -f1 /proc/uptime) s after boot"

# A persistent wine server keeps wine's own services, which the first
# program starts, for the next ones: under emulation each start of them
# takes about a minute.
set +e
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin WINEPREFIX=/shared/prefix \
  /bin/bash -c '/usr/lib/wine/wineserver -p && exec /bin/bash /src/tests/windows/run_programs.sh 32 guest' \
  >"$root/shared/programs.log" 2>&1
