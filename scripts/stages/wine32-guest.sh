#!/usr/bin/env bash
# The 32-bit Windows test programs (unit tests, the Windows
# backend against its fake system calls, the stdcall probe on the 32-bit DLL)
# where this machine's kernel cannot run 32-bit programs, so that wine's
# 32-bit loader cannot start: in a QEMU guest booting the distribution
# kernel, which can (tests/windows/guest/run.sh; about 2.5 minutes under TCG,
# at most 600 s in the guest). Where the kernel can, the wine stage has run
# them natively and this stage has nothing to do.
set -euo pipefail
cd "$(dirname "$0")/../.."
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "wine32-guest: this kernel runs 32-bit programs; the wine stage ran them natively"
    exit 0
fi
bash tests/windows/guest/run.sh
