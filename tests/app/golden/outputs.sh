#!/usr/bin/env bash
# outputs.sh TARVO DIR: what explain, results and report show of the stored runs of two books,
# one file a command, into DIR: the demo book's stored January and a generated
# book of 25 loans (January run and closed, February run). The files beside this script were
# made so by the release before the calls were kept in their compact form; the test
# (stored_output_test.cpp) makes them again and compares them byte for byte.
set -euo pipefail
tarvo=$1 out=$2
export SOURCE_DATE_EPOCH=1767225600 TZ=UTC
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tarvo" -q demo "$work/demo" >/dev/null
"$tarvo" -q gen "$work/gen.db" --loans 25 --entries 24 --seed 5
printf 'id,payroll_type,first_day,last_day\n2026-02,MEN,2026-02-01,2026-02-28\n' >"$work/p.csv"
"$tarvo" -q import "$work/gen.db" periods "$work/p.csv"
"$tarvo" -q run "$work/gen.db" --period 2026-01 --on-halt continue >/dev/null
"$tarvo" -q close "$work/gen.db" --period 2026-01 >/dev/null
"$tarvo" -q run "$work/gen.db" --period 2026-02 --on-halt continue >/dev/null
mkdir -p "$out"
show() {  # show FILE ARGS...: the command's output and messages, and its exit status
  local file=$1 rc=0
  shift
  "$tarvo" "$@" >"$out/$file" 2>&1 || rc=$?
  echo "exit $rc" >>"$out/$file"
}
for b in demo gen; do
  book=$work/$b.db periods="2026-01 2026-02"
  [[ $b == demo ]] && book=$work/demo/book.db periods=2026-01  # February only a dry run
  for p in $periods; do
    show "$b-$p-explain.txt" explain "$book" --period "$p" --all
    show "$b-$p-explain.json" explain "$book" --period "$p" --all --format json
    show "$b-$p-results.txt" results "$book" --period "$p"
    show "$b-$p-results.json" results "$book" --period "$p" --format json
    show "$b-$p-report.html" report "$book" --period "$p" --output -
  done
done
