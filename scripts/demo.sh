#!/usr/bin/env bash
# Builds with the default preset and runs the demo: a small loan book and two payroll months
# (the first closed, its close posting the loan ledger that the second is charged from), then
# writes the printable report of the second month beside the book. Each step says on standard
# error what it is doing; the last lines say where the book and the report are.
#   scripts/demo.sh [DIR] [options of tarvo demo]   DIR: a new temporary folder when not given
set -euo pipefail
cd "$(dirname "$0")/.."
say() { echo "demo: $*" >&2; }
# A step whose output is kept in a file, shown only when it fails.
quietly() {
  local what="$1" log
  shift
  log="$(mktemp "${TMPDIR:-/tmp}/tarvo-demo-log-XXXXXX")"
  if ! "$@" >"$log" 2>&1; then
    say "$what failed; its last lines (all of them in $log):"
    tail -n 20 "$log" >&2
    exit 1
  fi
  rm -f "$log"
}
say "checking the packages the build needs (scripts/setup.sh installs any that are missing)"
bash scripts/setup.sh
say "configuring the build (cmake --preset default, in build/default)"
quietly "configuring" cmake --preset default
say "building tarvo and its plug-in (the first build takes a few minutes)"
quietly "the build" cmake --build --preset default
dir=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  dir="$1"
  shift
fi
[ -n "$dir" ] || dir="$(mktemp -d "${TMPDIR:-/tmp}/tarvo-demo-XXXXXX")"
say "making the demo book in $dir: its periods 2025-12 (run and closed) and 2026-01 (run)"
build/default/bin/tarvo demo "$dir" "$@"
# The report names its file on standard error; open it in a browser to read or print it. A
# report of an earlier demo in DIR is replaced (--force).
say "writing the printable report of 2026-01"
build/default/bin/tarvo report "$dir/book.db" --period 2026-01 --output "$dir/report-2026-01.html" --force
say "the demo book is $dir/book.db (try: build/default/bin/tarvo periods $dir/book.db)"
say "its report of 2026-01 is $dir/report-2026-01.html (open it in a browser)"
