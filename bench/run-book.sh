#!/usr/bin/env bash
# bench/run-book.sh [N]: `tarvo run` over a generated book against the SQLite floor, timed
# with hyperfine, as ratios only.
#
# Generates a book of N loans (default 1,000,000) with about 24 schedule entries each, then
# times, in ROUNDS rounds (default 5), each pair below one after the other with hyperfine
# (one run each, the page cache warm), and prints for each pair the ratio of the two times:
# the median over the rounds and the spread (lowest to highest):
#   dry      tarvo run BOOK --period 2026-01 --format csv --dry-run --jobs 1
#            against the read floor: one sqlite3 command that reads every row the run must
#            read (each loan of the period joined with its configuration, payroll type and
#            balance, its schedule entries in key order, and the settings), decoding every value but
#            printing one line a statement;
#   writing  the same run writing its results (on a fresh copy of the book each time)
#            against the writing floor: the read floor, then as many rows as the run stores
#            in results inserted in one transaction (a fresh copy too);
#   writing, 250-byte row
#            the same run against the floor with the loans' rows: the writing floor, and in
#            the same transaction one row of 250 bytes a loan the run stored (its key, the
#            rest random bytes), in key order, into a table keyed by period and loan without
#            a rowid, as the run keeps each loan's outcome and call;
#   jobs N   the dry run with --jobs N on N cores (N = 1, 2, 4, 8) against the read floor
#            on one core;
#   writing jobs N  the writing run with --jobs N on N cores (N = 4, 8, 15; fewer when the
#            script may use fewer) against the writing run with --jobs 1 on one core;
#   terminal the dry run on a pseudo-terminal (util-linux script) with TERM=xterm, where it
#            draws its progress line, against TERM=dumb, where it does not: what the line
#            costs, measured in the same surroundings;
#   close    tarvo close BOOK --period 2026-01 on a copy of the book after its writing run
#            (the ledger posted by the rule principal), against that writing run (on a fresh
#            copy each, the close's copy made before its clock starts);
#   import   tarvo import of the book's loans and schedule, exported as CSV, into a book with
#            its payroll types, configurations and periods, against sqlite3's .import of the
#            same two files into the same tables (a fresh copy of that book each time).
# It also prints the peak resident memory of the dry and the writing run on 1 and on 8 threads.
# Each single-core command is pinned to one core (taskset -c CORE, default the last core the
# script may use), so that the ratios hold on a machine that is busy with other work; the
# runs on N cores are pinned to N cores. Ratios, not times, are the result: the times are
# those of whatever else the machine is doing.
#
# CALLGRIND=1 also counts the dry run and its read floor in instructions (valgrind's callgrind,
# one run each), which the load of a busy machine does not move: their ratio, beside the times
# (slow: about a minute for 100,000 loans).
# ONLY=REGEX times only the pairs whose name matches it (and leaves out the memory figures and
# what only the other pairs need).
# Builds with the default preset first unless TARVO_BIN names a folder holding tarvo.
# The books go to TARVO_BENCH_DIR (default: a fresh folder under /tmp) and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."

n=${1:-1000000}
rounds=${ROUNDS:-5}
if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 1)) || ! [[ "$rounds" =~ ^[0-9]+$ ]] || ((rounds < 1)); then
  echo "usage: [ROUNDS=R] [CORE=C] [ONLY=REGEX] bench/run-book.sh [N]   (N: number of loans, at least 1)" >&2
  exit 2
fi

if [[ -z "${TARVO_BIN:-}" ]]; then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default >/dev/null
  TARVO_BIN=build/default/bin
fi
tarvo=$(realpath "$TARVO_BIN/tarvo")
[[ -x "$tarvo" ]] || { echo "run-book: $tarvo is not built" >&2; exit 1; }
for tool in sqlite3 hyperfine taskset python3 script /usr/bin/time ${CALLGRIND:+valgrind}; do
  command -v "$tool" >/dev/null || { echo "run-book: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

# The cores the script may use, in order; the single core is the last of them.
mapfile -t cores < <(python3 -c 'import os; print("\n".join(map(str, sorted(os.sched_getaffinity(0)))))')
core=${CORE:-${cores[-1]}}
cores_for() {  # the first $1 usable cores, as taskset's list
  local k=$1 list="" i
  ((k > ${#cores[@]})) && k=${#cores[@]}
  for ((i = 0; i < k; i++)); do list+="${list:+,}${cores[i]}"; done
  echo "$list"
}

if [[ -n "${TARVO_BENCH_DIR:-}" ]]; then
  dir=$TARVO_BENCH_DIR
  mkdir -p "$dir"
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-bench-XXXXXX")
fi
trap 'rm -f "$dir"/book.db "$dir"/work.db* "$dir"/floor-*.sql "$dir"/round-*.json "$dir"/rss \
  "$dir"/*.csv "$dir"/import-base.db "$dir"/imported.db* "$dir"/ran.db "$dir"/closing.db*' EXIT

period=2026-01
book=$dir/book.db
work=$dir/work.db
rm -f "$book"
"$tarvo" gen "$book" --loans "$n" --entries 24 >/dev/null

# The floor reads what the run reads and nothing more, in the run's order: the period's
# loans in key order, each joined with its configuration, payroll type and balance, then the
# schedule entries of those loans in key order (the plan walks the schedule's primary key
# (loan, seq), so no sort), then the settings (the book's own, and the employees' that the
# loans' calls read). count(column) makes SQLite decode every value, and each
# statement prints one line, so the floor is SQLite reading the rows, not the shell
# formatting them.
cat >"$dir/floor-read.sql" <<SQL
SELECT count(*), count(l.loan), count(l.employee), count(l.f_ini_int), count(l.monto),
       count(l.amortizado), count(l.tp_int), count(l.tasa_int), count(l.per_i),
       count(l.f_ult_int), count(l.tasa_adic), count(l.base_int), count(c.cpt_cuota),
       count(c.cpt_int), count(c.desc_saldo), count(c.cpt_adic), count(c.monto_min),
       count(t.divisor), count(t.factor), count(t.max_dias), count(b.balance)
FROM periods p
JOIN payroll_types t ON t.id = p.payroll_type
JOIN loans l ON l.payroll_type = p.payroll_type
JOIN concept_configs c ON c.id = l.config
LEFT JOIN balances b ON b.loan = l.loan AND b.concept = c.cpt_cuota
WHERE p.id = '$period';
SELECT count(*), count(s.loan), count(s.seq), count(s.capital), count(s.cuota)
FROM periods p
JOIN loans l ON l.payroll_type = p.payroll_type
JOIN schedule s ON s.loan = l.loan
WHERE p.id = '$period';
SELECT count(*), count(scope), count(name), count(value) FROM settings;
SQL

# Whether pair $1 is timed (ONLY): what only the others need is not made.
timed() { [[ -z "${ONLY:-}" || "$1" =~ $ONLY ]]; }

# How many rows a writing run stores, from one writing run on a copy.
results=0 outcomes=0
if timed "writing run / writing floor" || timed "writing run / floor, 250-byte row" ||
  timed "close / writing run"; then
  cp "$book" "$work"
  "$tarvo" run "$work" --period "$period" --format csv --jobs 1 --on-halt continue >/dev/null
  cp "$work" "$dir/ran.db"  # what the close closes
  results=$(sqlite3 "$work" "SELECT count(*) FROM results WHERE period = '$period'")
  outcomes=$(sqlite3 "$work" "SELECT count(*) FROM loan_runs WHERE period = '$period'" 2>/dev/null || echo 0)
fi

# The writing floor: the read floor, then the same numbers of rows inserted in one
# transaction, each row as wide as the run's (the loan's key and employee, a concept code,
# an amount); with the loans' rows, one of 250 bytes a loan too.
floor_write() {  # floor_write ROWS: the script, with ROWS 1 the loans' rows
  cat "$dir/floor-read.sql"
  cat <<SQL
BEGIN;
INSERT INTO results (period, seq, employee, loan, concept, amount)
SELECT '$period', k * 4000000000 + n, employee, loan, 'C' || k, monto FROM (
  SELECT row_number() OVER (ORDER BY loan) AS n, employee, loan, monto FROM loans
), (SELECT 0 AS k UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3)
WHERE k * $n + n <= $results;
SQL
  if (($1 == 1 && outcomes > 0)); then
    cat <<SQL
CREATE TABLE floor_rows (period TEXT NOT NULL, loan TEXT NOT NULL, row BLOB NOT NULL,
  PRIMARY KEY (period, loan)) STRICT, WITHOUT ROWID;
INSERT INTO floor_rows
SELECT '$period', loan, randomblob(250 - length('$period') - length(loan))
FROM loans ORDER BY loan LIMIT $outcomes;
SQL
  fi
  echo "COMMIT;"
}
floor_write 0 >"$dir/floor-write.sql"
floor_write 1 >"$dir/floor-write-250.sql"

sqlite3 -readonly "$book" <"$dir/floor-read.sql" >/dev/null  # the page cache warm

one="taskset -c $core"
run="$tarvo run $book --period $period --format csv --dry-run --on-halt continue"
floor_read="$one sqlite3 -readonly -init $dir/floor-read.sql $book .quit"
declare -a names=() a=() b=() prep_a=() prep_b=()
pair() { names+=("$1"); a+=("$2"); prep_a+=("$3"); b+=("$4"); prep_b+=("$5"); }
pair "dry run / read floor" "$one $run --jobs 1" "true" "$floor_read" "true"
pair "writing run / writing floor" \
  "$one $tarvo run $work --period $period --format csv --on-halt continue --jobs 1" "cp $book $work" \
  "$one sqlite3 -init $dir/floor-write.sql $work .quit" "cp $book $work"
pair "writing run / floor, 250-byte row" \
  "$one $tarvo run $work --period $period --format csv --on-halt continue --jobs 1" "cp $book $work" \
  "$one sqlite3 -init $dir/floor-write-250.sql $work .quit" "cp $book $work"
# The close of the period against its writing run, each on a fresh copy.
pair "close / writing run" "$one $tarvo close $dir/closing.db --period $period" \
  "cp $dir/ran.db $dir/closing.db" \
  "$one $tarvo run $work --period $period --format csv --on-halt continue --jobs 1" "cp $book $work"
for j in 1 2 4 8; do
  pair "--jobs $j on $j cores / read floor on 1" "taskset -c $(cores_for $j) $run --jobs $j" "true" \
    "$floor_read" "true"
done
# The writing run on J threads and J cores against the same run on one thread and one core,
# each on a fresh copy of the book.
write_run="$tarvo run $work --period $period --format csv --on-halt continue"
for j in 4 8 15; do
  pair "writing --jobs $j on $j cores / --jobs 1 on 1" \
    "taskset -c $(cores_for $j) $write_run --jobs $j" "cp $book $work" \
    "$one $write_run --jobs 1" "cp $book $work"
done
# What the progress line costs: the dry run on a pseudo-terminal (util-linux script) with
# TERM=xterm, where it draws its progress line, against TERM=dumb, where it does not.
in_pty() {
  printf 'script -q -e -c %q /dev/null' \
    "TERM=$1 $one $run --jobs 1 >/dev/null"
}
pair "on a terminal, progress line / none" "bash -c '$(in_pty xterm)'" "true" \
  "bash -c '$(in_pty dumb)'" "true"

# The import of the loans and their schedule, as files exported from the book, into a book that
# holds its payroll types, configurations and periods, against SQLite's own shell reading the
# same files into the same tables (.import, one transaction a file, no check of its own).
if timed "import loans, schedule / sqlite3 .import"; then
  for t in payroll_types concept_configs periods loans schedule; do
    "$tarvo" export "$book" "$t" --output "$dir/$t.csv" --force 2>/dev/null
  done
  "$tarvo" init "$dir/import-base.db" >/dev/null
  for t in payroll_types concept_configs periods; do
    "$tarvo" import "$dir/import-base.db" "$t" "$dir/$t.csv" -q
  done
fi
imported=$dir/imported.db
pair "import loans, schedule / sqlite3 .import" \
  "$one bash -c '$tarvo import $imported loans $dir/loans.csv -q && $tarvo import $imported schedule $dir/schedule.csv -q'" \
  "cp $dir/import-base.db $imported" \
  "$one sqlite3 $imported '.import --csv --skip 1 $dir/loans.csv loans' '.import --csv --skip 1 $dir/schedule.csv schedule'" \
  "cp $dir/import-base.db $imported"

# One time of each command of pair i in round r, one after the other.
time_pair() {
  local i=$1 r=$2 out="$dir/round-$1-$2.json"
  hyperfine -N --runs 1 --style none --output null --export-json "$out" \
    --prepare "${prep_a[i]}" "${a[i]}" --prepare "${prep_b[i]}" "${b[i]}" >/dev/null
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"]; print(r[0]["mean"] / r[1]["mean"])' "$out"
}

if timed "writing run / writing floor"; then
  printf '%d loans, %d results rows, %d outcomes; %d rounds; one core: %s\n' \
    "$n" "$results" "$outcomes" "$rounds" "$core"
else
  printf '%d loans; %d rounds; one core: %s\n' "$n" "$rounds" "$core"
fi
# Peak resident memory (GNU time), of the dry and the writing run on one thread and on 8.
[[ -n "${ONLY:-}" ]] || for j in 1 8; do
  /usr/bin/time -f "%M" -o "$dir/rss" taskset -c "$(cores_for $j)" $run --jobs $j >/dev/null
  printf 'peak resident memory, dry, --jobs %d: %.1f MiB\n' "$j" "$(awk '{ print $1 / 1024 }' "$dir/rss")"
done
[[ -n "${ONLY:-}" ]] || for j in 1 8; do
  cp "$book" "$work"
  /usr/bin/time -f "%M" -o "$dir/rss" taskset -c "$(cores_for $j)" \
    "$tarvo" run "$work" --period "$period" --format csv --on-halt continue --jobs $j >/dev/null
  printf 'peak resident memory, writing, --jobs %d: %.1f MiB\n' "$j" "$(awk '{ print $1 / 1024 }' "$dir/rss")"
done
for i in "${!names[@]}"; do
  timed "${names[i]}" || continue
  ratios=()
  for ((r = 0; r < rounds; r++)); do ratios+=("$(time_pair "$i" "$r")"); done
  python3 - "${names[i]}" "${ratios[@]}" <<'PY'
import statistics, sys
name, xs = sys.argv[1], sorted(float(x) for x in sys.argv[2:])
print(f"{name:40s} ratio {statistics.median(xs):.3f}  (spread {xs[0]:.3f} to {xs[-1]:.3f})")
PY
done
# The dry run and its read floor in instructions.
if [[ -n "${CALLGRIND:-}" ]] && timed "dry run / read floor"; then
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*I *refs: *//p' | tr -d ,
  }
  ir_run=$(instructions $run --jobs 1)
  ir_floor=$(instructions sqlite3 -readonly -init "$dir/floor-read.sql" "$book" .quit)
  python3 - "$ir_run" "$ir_floor" <<'PY'
import sys
a, b = map(int, sys.argv[1:])
print(f"{'dry run / read floor, instructions':40s} ratio {a / b:.3f}  ({a:,} / {b:,})")
PY
fi
