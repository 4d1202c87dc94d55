#!/usr/bin/env bash
# scripts/demo.sh says what it is doing while it sets up and builds, and at the end where the
# demo book is. Run in a scratch copy of the script whose setup and cmake do nothing and
# whose build/default/bin/tarvo is the built one.
#   bash demo_script_test.sh DEMO_SH TARVO_BIN
set -euo pipefail
demo_sh="$1" tarvo="$2"
t="$(mktemp -d "${TMPDIR:-/tmp}/tarvo-demo-test-XXXXXX")"
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/tree/scripts" "$t/tree/build/default/bin" "$t/path"
cp "$demo_sh" "$t/tree/scripts/demo.sh"
printf '#!/usr/bin/env bash\nexit 0\n' >"$t/tree/scripts/setup.sh"
printf '#!/usr/bin/env bash\necho "cmake $*"\n' >"$t/path/cmake"
chmod +x "$t/path/cmake"
ln -s "$tarvo" "$t/tree/build/default/bin/tarvo"
PATH="$t/path:$PATH" bash "$t/tree/scripts/demo.sh" "$t/demo" >"$t/out" 2>"$t/err"
fail=0
for want in "demo: checking the packages the build needs" \
            "demo: configuring the build" \
            "demo: building tarvo and its plug-in" \
            "demo: making the demo book in $t/demo" \
            "demo: the demo book is $t/demo/book.db" \
            "demo: its report of 2026-01 is $t/demo/report-2026-01.html"; do
  if ! grep -qF -- "$want" "$t/err"; then
    echo "standard error lacks: $want" >&2
    fail=1
  fi
done
# The build's own output is not shown when it succeeds.
if grep -q "^cmake " "$t/out" "$t/err"; then
  echo "the build's output was shown" >&2
  fail=1
fi
[ -f "$t/demo/book.db" ] || { echo "no demo book" >&2; fail=1; }
[ "$fail" -eq 0 ] || { cat "$t/err" >&2; exit 1; }
echo "demo.sh says what it does and where the book is"
