#!/bin/busybox sh
# /init of the test machine that tests/kernel/run.sh boots: mounts the kernel
# file systems, loads the HID modules, runs the hidraw test and reports on the
# console with one sentinel line, then powers the machine off.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run
mount -t tmpfs tmpfs /tmp
mount -t tmpfs tmpfs /run

# The modules in load order (written by run.sh); built-in ones are absent.
while read -r module; do
  insmod "/lib/modules/$module" || echo "init: insmod $module failed"
done </modules.order

export HOME=/tmp TMPDIR=/tmp GTEST_COLOR=no
export LD_LIBRARY_PATH=/opt/norvik/lib
export NORVIK_ENCODER_SIM=/opt/norvik/bin/norvik-encoder-sim
export NORVIK_UHID_BRIDGE=/opt/norvik/bin/norvik-uhid-bridge
# udevadm with the project's rule in /etc/udev/rules.d, when run.sh found one.
[ -x /usr/bin/udevadm ] && export NORVIK_UDEVADM=/usr/bin/udevadm
# GTEST_FILTER, when given on the kernel command line, reaches the test as is.
/opt/norvik/bin/kernel_hidraw_test
status=$?
if [ "$status" -eq 0 ]; then
  echo "NORVIK-KERNEL-TEST: PASS"
else
  echo "NORVIK-KERNEL-TEST: FAIL (exit $status)"
fi
sync
poweroff -f
