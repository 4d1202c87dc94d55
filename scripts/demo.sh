#!/usr/bin/env bash
# Builds with the default preset and runs the demo: a small loan book and one payroll period.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
exec build/default/bin/tarvo demo "$@"
