#!/usr/bin/env bash
# Records what every `tarvo` command writes (standard output, standard error, exit code, and a
# dump of the book afterwards) on the demo book, on a generated 10,000-loan book, on a book
# imported from CSV and on the replay cases, so that two builds can be compared byte for byte:
#
#   bash scripts/capture_outputs.sh OLD/bin/tarvo /tmp/before
#   bash scripts/capture_outputs.sh build/default/bin/tarvo /tmp/after
#   diff -r /tmp/before /tmp/after && echo identical
#
# The books are made under one fixed folder (removed first), so that the paths that the
# commands print are the same in both captures.
set -euo pipefail

bin=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/.." && pwd)
work=${TARVO_CAPTURE_WORK:-/tmp/tarvo-capture-work}

rm -rf "$work" "$out"
mkdir -p "$work" "$out"

# capture NAME [STDIN-FILE] -- ARGS...: one command's three outcomes, under $out/NAME.
capture() {
  local name=$1 input=/dev/null
  shift
  if [[ $1 != -- ]]; then
    input=$1
    shift
  fi
  shift
  local rc=0
  (cd "$work" && "$bin" "$@" <"$input" >"$out/$name.out" 2>"$out/$name.err") || rc=$?
  echo "$rc" >"$out/$name.rc"
}

dump() {
  sqlite3 "$1" .dump >"$out/$2.dump"
}

dump_sum() {
  sqlite3 "$1" .dump | sha256sum >"$out/$2.dump.sha256"
}

# --- help texts
capture help -- --help
for c in replay init import run periods demo gen; do capture "help-$c" -- "$c" --help; done

# --- command lines that do not parse, and a plug-in that does not load
capture no-subcommand --
capture bad-format -- run x.db --period p --format xml
capture bad-plugin -- --plugin /nonexistent/libtarvo.so replay "$here/tests/app/cases/period_method.json"

# --- replay of every case, one by one and all together from standard input
for f in "$here"/tests/app/cases/*.json; do
  case $f in *.expected.json) continue ;; esac
  capture "replay-$(basename "$f" .json)" -- replay "$f"
done
{
  echo '['
  first=1
  for f in "$here"/tests/app/cases/*.json; do
    case $f in *.expected.json) continue ;; esac
    [[ $first == 1 ]] || echo ','
    first=0
    if head -c1 "$f" | grep -q '\['; then sed '1s/^\[//;$s/\]$//' "$f"; else cat "$f"; fi
  done
  echo ']'
} >"$work/all-cases.json"
capture replay-all-stdin "$work/all-cases.json" -- replay -
printf '{"msp": ' >"$work/bad.json"
capture replay-bad "$work/bad.json" -- replay -

# --- the demo book
capture demo -- demo "$work/demo"
capture demo-again -- demo "$work/demo"
demo=$work/demo/book.db
dump "$demo" demo-after-demo
for f in table csv json; do capture "demo-periods-$f" -- periods "$demo" --format "$f"; done
periods=$(sqlite3 "$demo" 'SELECT id FROM periods ORDER BY id')
for p in $periods; do
  for f in table csv json; do
    capture "demo-dry-$p-$f" -- run "$demo" --period "$p" --format "$f" --dry-run
  done
  capture "demo-stop-$p" -- run "$demo" --period "$p" --on-halt stop
  for f in table csv json; do
    capture "demo-run-$p-$f" -- run "$demo" --period "$p" --format "$f" --on-halt continue
    dump "$demo" "demo-run-$p-$f"
  done
done
capture demo-unknown-period -- run "$demo" --period nope

# --- a book imported from the demo's tables as CSV
book=$work/imported.db
capture init -- init "$book"
capture init-again -- init "$book"
for t in payroll_types concept_configs periods loans schedule balances settings; do
  sqlite3 -csv -header "$work/demo/book.db" "SELECT * FROM $t" >"$work/$t.csv"
  capture "import-$t" -- import "$book" "$t" "$work/$t.csv"
done
dump "$book" imported
printf 'loan,capital,cuota\nPR-0001,x,1\n' >"$work/bad.csv"
capture import-bad -- import "$book" schedule "$work/bad.csv"
capture import-unknown-table -- import "$book" colours "$work/bad.csv"
capture import-no-book -- import "$work/none.db" loans "$work/bad.csv"
capture run-no-book -- run "$work/none.db" --period 2026-01

# --- a generated book of 10,000 loans
gen=$work/gen.db
capture gen -- gen "$gen" --loans 10000
capture gen-again -- gen "$gen" --loans 10000
dump_sum "$gen" gen-after-gen
for f in table csv json; do capture "gen-periods-$f" -- periods "$gen" --format "$f"; done
for f in table csv json; do
  capture "gen-dry-$f" -- run "$gen" --period 2026-01 --format "$f" --dry-run
done
for f in table csv json; do
  capture "gen-run-$f" -- run "$gen" --period 2026-01 --format "$f" --on-halt continue
  dump_sum "$gen" "gen-run-$f"
done
capture gen-no-entries -- gen "$work/gen0.db" --loans 50 --entries 0 --seed 7
capture gen0-run -- run "$work/gen0.db" --period 2026-01 --format csv
dump "$work/gen0.db" gen0-run

# --- the listings, in every form: on the demo book, after a rerun that changes and removes
# rows, and on the generated book
listings() {
  local tag=$1 book=$2 period=$3
  for f in table csv json; do
    capture "$tag-runs-$f" -- runs "$book" --format "$f"
    capture "$tag-settings-$f" -- settings "$book" --format "$f"
    capture "$tag-diff-$f" -- diff "$book" --period "$period" --format "$f"
    capture "$tag-check-$f" -- check "$book" --format "$f"
  done
}
listings demo "$demo" 2026-01
first_loan=$(sqlite3 "$demo" 'SELECT loan FROM loans ORDER BY loan LIMIT 1')
gone_loan=$(sqlite3 "$demo" 'SELECT loan FROM loans ORDER BY loan LIMIT 1 OFFSET 1')
sqlite3 "$demo" "UPDATE schedule SET cuota = cuota + 1 WHERE loan = '$first_loan';
  DELETE FROM schedule WHERE loan = '$gone_loan'; DELETE FROM balances WHERE loan = '$gone_loan';
  DELETE FROM loans WHERE loan = '$gone_loan'"
capture demo-set -- set "$demo" MSPDEBUGINT S --employee E-06 --force
capture demo-rerun -- run "$demo" --period 2026-01 --on-halt continue
listings demo-rerun "$demo" 2026-01
listings gen "$gen" 2026-01
