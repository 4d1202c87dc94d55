#!/usr/bin/env bash
# Builds with the default preset and runs the demo: a small loan book and two payroll months
# (the first closed), then writes the printable report of the second month beside the book.
#   scripts/demo.sh [DIR] [options of tarvo demo]   DIR: a new temporary folder when not given
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default >/dev/null
dir=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  dir="$1"
  shift
fi
[ -n "$dir" ] || dir="$(mktemp -d "${TMPDIR:-/tmp}/tarvo-demo-XXXXXX")"
build/default/bin/tarvo demo "$dir" "$@"
# The report names its file on standard error; open it in a browser to read or print it. A
# report of an earlier demo in DIR is replaced (--force).
build/default/bin/tarvo report "$dir/book.db" --period 2026-01 --output "$dir/report-2026-01.html" --force
