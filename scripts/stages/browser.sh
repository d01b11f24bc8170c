#!/usr/bin/env bash
# norvik-agent in a real browser: headless Chromium driven by Selenium opens
# a front-desk page from another local origin against the simulator
# (tests/agent/agent_browser_test.py), then pages that use the agent's
# JavaScript client (tests/agent/agent_client_test.py, and the example of
# docs/javascript.md), and the TypeScript compiler (pinned, from the npm
# registry) checks the client's declarations. Debian's python3-selenium
# belongs to /usr/bin/python3. Uses the main build's programs.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
need_files main-build build/tools/agent/norvik-agent build/sim/norvik-encoder-sim
NORVIK_AGENT="$PWD/build/tools/agent/norvik-agent" \
NORVIK_ENCODER_SIM="$PWD/build/sim/norvik-encoder-sim" \
  timeout 600 /usr/bin/python3 tests/agent/agent_browser_test.py 2>&1
NORVIK_AGENT="$PWD/build/tools/agent/norvik-agent" \
NORVIK_ENCODER_SIM="$PWD/build/sim/norvik-encoder-sim" \
  timeout 600 /usr/bin/python3 tests/agent/agent_client_test.py 2>&1

echo "== the client's TypeScript declarations"
command -v npm >/dev/null || { echo "browser: npm is needed to check the client's declarations (apt-get install npm)" >&2; exit 1; }
(cd tests/agent/client_types && npm ci --no-audit --no-fund --loglevel=error && npx --no-install tsc --noEmit -p .)
echo "tsc: the declarations fit the usage file"
