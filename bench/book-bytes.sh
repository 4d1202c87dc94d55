#!/usr/bin/env bash
# bench/book-bytes.sh [LOANS]: the bytes a book keeps for each loan and each month posted, by
# table, from SQLite's dbstat, on a book made by `tarvo gen` (LOANS loans, default 10,000; 24
# entries a loan) after three months run and closed (2026-01 to 2026-03). Each table's pages
# (index pages with their table) are divided by loans x 3; "run's rows" are what the run keeps
# for the results, the outcomes and explain (results, loan_runs, period_cmps, period_traces
# and any table of theirs), the figure the book's size a month is judged by.
#
# Builds with the default preset first unless TARVO_BIN names a folder holding tarvo. The
# book goes to a fresh folder under /tmp, removed at the end unless KEEP=1.
set -euo pipefail
cd "$(dirname "$0")/.."

loans=${1:-10000}
[[ "$loans" =~ ^[0-9]+$ ]] && ((loans > 0)) || { echo "usage: bench/book-bytes.sh [LOANS]" >&2; exit 2; }
if [[ -z "${TARVO_BIN:-}" ]]; then
  cmake --preset default >/dev/null
  cmake --build --preset default >/dev/null
  TARVO_BIN=build/default/bin
fi
tarvo=$(realpath "$TARVO_BIN/tarvo")
dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-bytes-XXXXXX")
[[ "${KEEP:-}" == 1 ]] || trap 'rm -rf "$dir"' EXIT

book=$dir/book.db
"$tarvo" gen "$book" --loans "$loans" --entries 24 >/dev/null
printf 'id,payroll_type,first_day,last_day\n2026-02,MEN,2026-02-01,2026-02-28\n2026-03,MEN,2026-03-01,2026-03-31\n' \
  >"$dir/periods.csv"
"$tarvo" import "$book" periods "$dir/periods.csv" -q
before=$(sqlite3 "$book" "SELECT sum(pgsize) FROM dbstat")
for p in 2026-01 2026-02 2026-03; do
  "$tarvo" run "$book" --period "$p" --format csv --on-halt continue -q >/dev/null 2>&1
  "$tarvo" close "$book" --period "$p" -q >/dev/null
done

echo "bytes a loan a month, $loans loans, three months run and closed:"
sqlite3 -separator ' ' "$book" "
  WITH t AS (
    SELECT coalesce((SELECT tbl_name FROM sqlite_schema s WHERE s.name = d.name), d.name) AS tab,
           sum(pgsize) AS bytes
    FROM dbstat d GROUP BY 1)
  SELECT printf('%-20s %7.1f', tab, bytes * 1.0 / ($loans * 3)) FROM t
  WHERE tab NOT IN ('loans', 'schedule', 'balances', 'settings', 'employees', 'concepts')
    AND bytes * 1.0 / ($loans * 3) >= 0.5
  ORDER BY bytes DESC;
  SELECT printf('%-20s %7.1f', 'run''s rows', sum(pgsize) * 1.0 / ($loans * 3)) FROM dbstat d
  WHERE coalesce((SELECT tbl_name FROM sqlite_schema s WHERE s.name = d.name), d.name) IN
    ('results', 'result_rows', 'loan_runs', 'period_cmps', 'period_traces', 'period_lists');
  SELECT printf('%-20s %7.1f', 'whole book', (sum(pgsize) - $before) * 1.0 / ($loans * 3))
  FROM dbstat;"
