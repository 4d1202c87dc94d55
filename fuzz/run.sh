#!/usr/bin/env bash
# Runs every fuzz harness of a `fuzz` build for a bounded time, starting from its committed
# seed corpus (new inputs go to a scratch directory; the committed corpus stays as it is).
#   fuzz/run.sh [BUILD_DIR] [SECONDS_PER_HARNESS]
# Prints one line of figures per harness. A crash, a sanitizer report or a failed check
# stops the run with a non-zero exit; the input that caused it is kept and named.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build/fuzz}"
seconds="${2:-30}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tarvo-fuzz.XXXXXX")"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
total=0
for corpus in "$here"/corpus/*/; do
  name="$(basename "$corpus")"
  bin="$build/bin/$name"
  [ -x "$bin" ] || { echo "fuzz: $bin is missing; build the fuzz preset first" >&2; exit 1; }
  mkdir -p "$scratch/$name/new" "$scratch/$name/crash"
  log="$scratch/$name/log"
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$scratch/$name/crash/" "$scratch/$name/new" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz: $name failed; the input is kept in $scratch/$name/crash/" >&2
    exit 1
  fi
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")"
  total=$((total + runs))
  echo "fuzz: $name: $runs executions in ${seconds} s, no failure"
done
echo "fuzz: all harnesses: $total executions"
rm -rf "$scratch"
