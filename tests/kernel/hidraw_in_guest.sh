#!/bin/busybox sh
# shellcheck shell=dash
# /test.sh of the machine that tests/kernel/run.sh boots (tests/kernel/guest.sh
# has loaded the HID and USB gadget modules): runs the hidraw test or the
# latency benchmark; its exit status is the result.
export HOME=/tmp TMPDIR=/tmp GTEST_COLOR=no
export LD_LIBRARY_PATH=/opt/norvik/lib
export NORVIK_ENCODER_SIM=/opt/norvik/bin/norvik-encoder-sim
export NORVIK_UHID_BRIDGE=/opt/norvik/bin/norvik-uhid-bridge
export NORVIK_GADGET_BRIDGE=/opt/norvik/bin/norvik-gadget-bridge
# USB gadgets are made in configfs.
mount -t configfs none /sys/kernel/config
# udevadm with the project's rule in /etc/udev/rules.d, when run.sh found one.
[ -x /usr/bin/udevadm ] && export NORVIK_UDEVADM=/usr/bin/udevadm
# The program run.sh names (the test, or the latency benchmark); GTEST_FILTER
# and BENCHMARK_FILTER, when given on the kernel command line, reach it as is.
exec "/opt/norvik/bin/${NORVIK_GUEST_PROGRAM:-kernel_hidraw_test}"
