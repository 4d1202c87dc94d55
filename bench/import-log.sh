#!/usr/bin/env bash
# bench/import-log.sh [N]: what the change log costs an import, as a ratio only.
#
# Generates a book of N loans (default 100,000) with about 24 schedule entries each, exports
# its tables to CSV, and times, in ROUNDS rounds (default 5), the import of loans.csv and then
# schedule.csv into a fresh copy of a book holding the other tables, by this build (TARVO_BIN,
# a folder holding tarvo; default: build/default/bin) and by a build without the change log
# (BASELINE_BIN, a folder holding tarvo: e.g. a build of a commit before it), one after the
# other in every round, the order turned each round, so that both meet the same load. It
# prints each round's times and the ratio with/without: the median over the rounds and the
# spread (lowest to highest). The times are those of whatever else the machine is doing.
set -euo pipefail
cd "$(dirname "$0")/.."

n=${1:-100000}
rounds=${ROUNDS:-5}
if ! [[ "$n" =~ ^[0-9]+$ ]] || ((n < 1)) || [[ -z "${BASELINE_BIN:-}" ]]; then
  echo "usage: BASELINE_BIN=DIR [TARVO_BIN=DIR] [ROUNDS=R] bench/import-log.sh [N]" >&2
  exit 2
fi
with=$(realpath "${TARVO_BIN:-build/default/bin}/tarvo")
without=$(realpath "$BASELINE_BIN/tarvo")
for t in "$with" "$without"; do
  [[ -x "$t" ]] || { echo "import-log: $t is not built" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/tarvo-import-log-XXXXXX")
trap 'rm -rf "$dir"' EXIT
"$with" gen "$dir/gen.db" --loans "$n" --entries 24 >/dev/null
for t in payroll_types concept_configs periods loans schedule; do
  "$with" -q export "$dir/gen.db" "$t" --output "$dir/$t.csv"
done
# Each build imports into a base book of its own making, of the schema it writes.
for side in with without; do
  tarvo=${!side}
  "$tarvo" -q init "$dir/base-$side.db"
  for t in payroll_types concept_configs periods; do
    "$tarvo" -q import "$dir/base-$side.db" "$t" "$dir/$t.csv"
  done
done

python3 - "$dir" "$with" "$without" "$rounds" <<'PY'
import os, shutil, statistics, subprocess, sys, time
d, with_log, without, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def one(tarvo):
    work = os.path.join(d, "work.db")
    side = "with" if tarvo == with_log else "without"
    shutil.copy(os.path.join(d, f"base-{side}.db"), work)
    start = time.monotonic()
    for t in ("loans", "schedule"):
        subprocess.run([tarvo, "-q", "import", work, t, os.path.join(d, t + ".csv")], check=True)
    took = time.monotonic() - start
    os.remove(work)
    return took
ratios = []
for r in range(rounds):
    pair = (with_log, without) if r % 2 == 0 else (without, with_log)
    took = {t: one(t) for t in pair}
    ratios.append(took[with_log] / took[without])
    print(f"round {r + 1}: with the log {took[with_log]:.2f} s, without {took[without]:.2f} s")
ratios.sort()
print(f"import with/without the log: ratio {statistics.median(ratios):.3f}"
      f"  (spread {ratios[0]:.3f} to {ratios[-1]:.3f})")
PY
