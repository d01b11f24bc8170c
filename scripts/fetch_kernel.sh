#!/usr/bin/env bash
# fetch_kernel.sh: the distribution kernel that the test machines boot in
# QEMU (tests/kernel/guest.sh), unpacked from Debian's package into
# build-kernel/: boot/vmlinuz-VERSION and lib/modules/VERSION with its module
# index. Nothing is installed: the host's /boot and boot menu stay as they
# are, and no initramfs is made for it (the test machines boot one of their
# own; making Debian's took a quarter of a fresh machine's setting up). apt
# fetches the package that linux-image-amd64 names, checked against the
# signed package index. A second run with the same version does nothing.
# Prints the kernel's version.
set -euo pipefail
cd "$(dirname "$0")/.."
# depmod is in sbin, which a user's PATH may lack.
PATH="$PATH:/sbin:/usr/sbin"
out=$PWD/build-kernel
package=$(apt-cache depends --important linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
if [ -z "$package" ]; then
  echo "fetch_kernel.sh: the package index names no kernel for linux-image-amd64 (apt-get update refreshes it)" >&2
  exit 1
fi
version=${package#linux-image-}
if [ -r "$out/boot/vmlinuz-$version" ] && [ -r "$out/lib/modules/$version/modules.dep" ]; then
  echo "$version"
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/package"
# As root, apt's download user could not write into the folder: it is its own.
if ! (cd "$out/package" && apt-get download -qq -o APT::Sandbox::User=root "$package"); then
  echo "fetch_kernel.sh: apt could not fetch $package (apt says why above; a package index older than the archive names versions it no longer has: apt-get update refreshes it)" >&2
  exit 1
fi
dpkg-deb -x "$out"/package/*.deb "$out"
rm -rf "$out/package"
depmod -b "$out" "$version"
echo "$version"
