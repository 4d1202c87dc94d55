#!/usr/bin/env bash
# scripts/check_rooms.sh on small trees, one a case: each names the files of the tree (path and
# the one include it holds), the exit the check must give and a line it must print.
set -uo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# case NAME EXIT EXPECTED FILE=INCLUDE...
case_() {
  local name=$1 want=$2 expect=$3
  shift 3
  rm -rf "$work/app" && mkdir -p "$work/app"
  local file_include path inc
  for file_include in "$@"; do
    path=${file_include%%=*} inc=${file_include#*=}
    mkdir -p "$work/app/$(dirname "$path")"
    if [ -n "$inc" ]; then echo "#include \"app/$inc\"" >"$work/app/$path"; else : >"$work/app/$path"; fi
  done
  local out rc
  out=$(bash "$check" "$work" 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || ! grep -qF -- "$expect" <<<"$out"; then
    echo "FAIL $name: exit $rc (want $want), output:"
    echo "$out"
    failed=1
  fi
}

case_ "down a floor passes"        0 "no circle"     "run/a.cpp=book/b.h" "book/b.h=show/c.h" "show/c.h="
case_ "the ground and the edge pass" 0 "no circle"   "show/c.cpp=result.h" "result.h=" "run/a.cpp=book_guard.h" "book_guard.h=book/b.h" "book/b.h=result.h"
case_ "the book under the edge"    1 'app/book/b.cpp: #include "app/replacing_file.h" (up from book' "book/b.cpp=replacing_file.h" "replacing_file.h="
case_ "the edge under the run"     1 'app/book_guard.h: #include "app/run/s.h" (up from edge' "book_guard.h=run/s.h" "run/s.h="
case_ "across one floor, no circle" 0 "no circle"    "month/m.cpp=report/r.h" "report/r.h=show/c.h" "show/c.h="
case_ "up a floor fails"           1 'app/run/a.cpp: #include "app/month/m.h" (up from run' "run/a.cpp=month/m.h" "month/m.h="
case_ "show includes book"         1 'app/show/c.cpp: #include "app/book/b.h" (up from show' "show/c.cpp=book/b.h" "book/b.h="
case_ "a circle on one floor fails" 1 'across month -> explain, and explain reaches month back' "month/m.cpp=explain/e.h" "explain/e.cpp=month/m.h" "explain/e.h=" "month/m.h="
case_ "a file at the top fails"    1 'app/table.h: at the top of app/, in no room' "table.h="
case_ "an unknown room fails"      1 'app/misc/x.h: in app/misc/' "misc/x.h="

exit $failed
