#!/usr/bin/env bash
# Cross-builds both Windows DLLs (the export checks run in the main stage).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/build_windows.sh
echo "NorvikReader_Pub.dll built for i686 and x86_64"
