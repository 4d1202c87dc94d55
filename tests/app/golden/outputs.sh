#!/usr/bin/env bash
# outputs.sh TARVO DIR [NAME BOOK]: what explain, results and report show of stored runs, one
# file a command, into DIR: of the demo book's stored January and of a generated book of 25
# loans (January run and closed, February run); with NAME and BOOK, of that book's January
# and February instead, the files named after NAME. The files beside this script were made
# so by the release before the calls were kept in their compact form; the test
# (stored_output_test.cpp) makes them again and compares them byte for byte.
set -euo pipefail
tarvo=$1 out=$2 name=${3:-} given=${4:-}
export SOURCE_DATE_EPOCH=1767225600 TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
# show FILE ARGS...: the command's output and messages, and its exit status; the releases, the
# host ABI and the hash of the plug-in file that ran (the report's) masked, as each build and
# release of the same code has its own.
show() {
  local file=$1 rc=0
  shift
  "$tarvo" "$@" >"$out/$file.raw" 2>&1 || rc=$?
  sed -E 's/xxh3 [0-9a-f]{32}/xxh3 HASH/g; s/tarvo [0-9]+\.[0-9]+\.[0-9]+/tarvo VERSION/g;
          s/host ABI [0-9]+/host ABI N/g' "$out/$file.raw" >"$out/$file"
  rm "$out/$file.raw"
  echo "exit $rc" >>"$out/$file"
}
show_book() {  # show_book NAME BOOK PERIOD...
  local b=$1 book=$2 p
  shift 2
  for p in "$@"; do
    show "$b-$p-explain.txt" explain "$book" --period "$p" --all
    show "$b-$p-explain.json" explain "$book" --period "$p" --all --format json
    show "$b-$p-results.txt" results "$book" --period "$p"
    show "$b-$p-results.json" results "$book" --period "$p" --format json
    show "$b-$p-report.html" report "$book" --period "$p" --output -
  done
}
if [[ -n "$name" ]]; then
  show_book "$name" "$given" 2026-01 2026-02
  exit 0
fi
"$tarvo" -q demo "$work/demo" >/dev/null
"$tarvo" -q gen "$work/gen.db" --loans 25 --entries 24 --seed 5
printf 'id,payroll_type,first_day,last_day\n2026-02,MEN,2026-02-01,2026-02-28\n' >"$work/p.csv"
"$tarvo" -q import "$work/gen.db" periods "$work/p.csv"
"$tarvo" -q run "$work/gen.db" --period 2026-01 --on-halt continue >/dev/null
"$tarvo" -q close "$work/gen.db" --period 2026-01 >/dev/null
"$tarvo" -q run "$work/gen.db" --period 2026-02 --on-halt continue >/dev/null
show_book demo "$work/demo/book.db" 2026-01  # February only a dry run
show_book gen "$work/gen.db" 2026-01 2026-02
