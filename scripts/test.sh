#!/usr/bin/env bash
# Builds with the default preset and runs every test. TARVO_WERROR=ON makes warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default -DTARVO_WERROR="${TARVO_WERROR:-OFF}" >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)"
