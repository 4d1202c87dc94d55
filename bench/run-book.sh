#!/usr/bin/env bash
# bench/run-book.sh [N]: `tarvo run` over a generated book against the SQLite floor.
#
# Generates a book of N loans (default 1,000,000) with about 24 schedule entries each, then
# for 100,000 loans and for N loans times, on the same file:
#   run    tarvo run BOOK --period 2026-01 --format csv --dry-run > /dev/null
#   floor  one sqlite3 command that reads every row the run must read: each loan of the
#          period joined with its configuration, payroll type and balance, and its schedule
#          entries in key order, decoding every value but printing one line a statement.
# and prints both times, the ratio run/floor and the run's peak resident memory
# (/usr/bin/time -v). The run is timed twice more on a pseudo-terminal (util-linux `script`):
# with TERM=xterm, where it draws its progress line, and with TERM=dumb, where it does not;
# their ratio is what the progress line costs, measured in the same surroundings. The 100,000-loan figures come from a book of that size, generated the
# same way. The last line is, for N loans:
#   ratio R run T1 s floor T2 s peak-rss M MiB
#
# Builds with the default preset first unless TARVO_BIN names a folder holding tarvo.
# The books go to TARVO_BENCH_DIR (default: a fresh folder under /tmp) and are removed.
set -euo pipefail
cd "$(dirname "$0")/.."

n=${1:-1000000}
if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 1)); then
  echo "usage: bench/run-book.sh [N]   (N: number of loans, at least 1)" >&2
  exit 2
fi

if [[ -z "${TARVO_BIN:-}" ]]; then
  bash scripts/setup.sh
  cmake --preset default >/dev/null
  cmake --build --preset default >/dev/null
  TARVO_BIN=build/default/bin
fi
tarvo=$TARVO_BIN/tarvo
[[ -x "$tarvo" ]] || { echo "run-book: $tarvo is not built" >&2; exit 1; }
for tool in sqlite3 /usr/bin/time script; do
  command -v "$tool" >/dev/null || { echo "run-book: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
done

if [[ -n "${TARVO_BENCH_DIR:-}" ]]; then
  dir=$TARVO_BENCH_DIR
  mkdir -p "$dir"
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-bench-XXXXXX")
fi
trap 'rm -f "$dir"/book-*.db "$dir"/book-*.db.tmp-* "$dir"/run.time "$dir"/floor.time "$dir"/progress.out' EXIT

period=2026-01
# The floor reads what the run reads and nothing more, in the run's order: the period's
# loans in key order, each joined with its configuration, payroll type and balance, then the
# schedule entries of those loans in key order (the plan walks the schedule's primary key
# (loan, seq), so no sort). count(column) makes SQLite decode every value, and each
# statement prints one line, so the floor is SQLite reading the rows, not the shell
# formatting them. (One join of loans with their entries would decode every loan column
# again for each of its entries, and printing every row makes the shell's number
# formatting the bulk of the time; both would make the floor a weaker bound.)
floor_sql="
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
WHERE p.id = '$period';"

# Wall-clock seconds and peak resident MiB, from GNU time's report.
elapsed_s() {
  awk -F': ' '/Elapsed \(wall clock\)/ {
    n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s }' "$1"
}
rss_mib() { awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$1"; }

last=""
bench_one() {
  local loans=$1 book="$dir/book-$1.db"
  rm -f "$book"
  local t0 t1
  t0=$(date +%s.%N)
  "$tarvo" gen "$book" --loans "$loans" --entries 24 >/dev/null
  t1=$(date +%s.%N)
  # Once to bring the file into the page cache, so that both timings start warm.
  sqlite3 -readonly "$book" "$floor_sql" >/dev/null
  /usr/bin/time -v -o "$dir/run.time" \
    "$tarvo" run "$book" --period "$period" --format csv --dry-run >/dev/null
  /usr/bin/time -v -o "$dir/floor.time" sqlite3 -readonly "$book" "$floor_sql" >/dev/null
  local p0 p1 p2 shown
  in_pty() {
    script -q -e -c "TERM=$1 $(printf '%q' "$tarvo") run $(printf '%q' "$book") --period $period --format csv --dry-run >/dev/null" /dev/null >"$dir/progress.out"
  }
  p0=$(date +%s.%N)
  in_pty xterm
  p1=$(date +%s.%N)
  shown=$(grep -c -a "loans/s" "$dir/progress.out" || true)
  in_pty dumb
  p2=$(date +%s.%N)
  local run floor rss ratio
  run=$(elapsed_s "$dir/run.time")
  floor=$(elapsed_s "$dir/floor.time")
  rss=$(rss_mib "$dir/run.time")
  ratio=$(awk -v a="$run" -v b="$floor" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  printf '%d loans: gen %.1f s, run %s s, floor %s s, ratio %s, run peak-rss %s MiB\n' \
    "$loans" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" "$run" "$floor" "$ratio" "$rss"
  awk -v a="$p0" -v b="$p1" -v c="$p2" -v n="$shown" 'BEGIN {
    printf "%d loans on a terminal: with the progress line %.2f s, without %.2f s, ratio %.2f (drawn: %s)\n", '"$loans"', b - a, c - b, (c > b ? (b - a) / (c - b) : 0), (n > 0 ? "yes" : "no") }'
  last="ratio $ratio run $run s floor $floor s peak-rss $rss MiB"
  rm -f "$book"
}

if ((n != 100000)); then bench_one 100000; fi
bench_one "$n"
echo "$last"
