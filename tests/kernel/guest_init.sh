#!/bin/busybox sh
# shellcheck shell=dash
# /init of the test machines that tests/kernel/guest.sh builds: mounts the
# kernel file systems, loads the modules listed in /modules.order (built-in
# ones are absent), runs /test.sh and reports its result on the console with
# one sentinel line, then powers the machine off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run

# One module a line, perhaps with its options after the file name.
while read -r module options; do
  # shellcheck disable=SC2086 # the options are words of their own
  insmod "/lib/modules/$module" $options || echo "init: insmod $module failed"
done </modules.order

/bin/sh /test.sh
status=$?
# The sentinel on a line of its own, whatever the console holds before it.
if [ "$status" -eq 0 ]; then
  printf '\nNORVIK-GUEST-TEST: PASS\n'
else
  printf '\nNORVIK-GUEST-TEST: FAIL (exit %s)\n' "$status"
fi
sync
poweroff -f
