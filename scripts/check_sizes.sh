#!/usr/bin/env bash
# Reports every C and C++ source file of this project over 400 lines, and every function over
# 80 lines: the library, the command-line host, the stand-in host services, the examples, the
# benchmarks, the tests and the fuzz harnesses, headers included. Fixture and data files (JSON,
# CSV, the fuzz seeds) are not source and do not count.
#
# A function's size is clang-tidy's readability-function-size: the lines of its body, lambdas
# included, blank lines and comments too. Functions defined in headers are measured through the
# files that include them. A gtest TEST/TEST_F/TEST_P body is a function as well, but the macro
# hides it from clang-tidy, so it is measured here from its TEST line to the "}" in column 1
# that closes it (clang-format puts them there), with one allowance: the rows of a case table,
# the lines between a "name[] = {" and its "};", do not count, since a table of named cases, one
# a row, is data read row by row, and splitting it would only scatter the cases. Everything
# else in the body counts, the table's own loop included.
#
# Needs a configured build for its compile_commands.json (the default preset exports one):
#
#   cmake --preset default && bash scripts/check_sizes.sh [build/default]
#
# Prints each one found and exits 1 when there is any, 0 when there is none. A file clang-tidy
# cannot read (a header not found) is reported too, since its functions would go unmeasured.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
jobs=${CHECK_SIZES_JOBS:-$(nproc)}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "check_sizes: $build/compile_commands.json: not there; configure the build first" >&2
  exit 2
fi
status=0
sources() { git ls-files '*.c' '*.cpp' '*.h' ':!:fuzz/corpus/**' ':!:tests/kit/consumer/**'; }

while read -r n f; do
  [[ $f == total ]] && continue
  if ((n > 400)); then
    echo "$f: $n lines (more than 400)"
    status=1
  fi
done < <(sources | xargs wc -l)

# The project's own folders, for the functions clang-tidy finds in headers. The fuzz harnesses
# and the C example are not in the default build: the extra include folders are theirs.
dirs='abi|app|bench|calc|charge|examples|export|fuzz|host|standin|tests'
config='{Checks: "-*,readability-function-size",
         CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}]}'
tidy=$(sources | grep -E '\.(c|cpp)$' |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet --config="$config" \
    --header-filter="^$PWD/($dirs)/" --extra-arg="-I$PWD/tests/reliability" \
    --extra-arg="-I$PWD/$build/include" 2>/dev/null | sed "s|^$PWD/||")
found=$(grep -E "warning: function .* exceeds|note: [0-9]+ lines including" <<<"$tidy" |
  sed -E "s/ exceeds recommended size.*//; s/.*note: ([0-9]+) lines.*/ \1 lines/" |
  paste -d '' - - | sort -u
  grep -E "error: .* file not found" <<<"$tidy" | sort -u)
if [[ -n $found ]]; then
  echo "$found"
  status=1
fi

tests=$(sources | grep -E '\.cpp$' | xargs grep -lE '^(TEST|TEST_F|TEST_P)\(')
found=$(awk '
  FNR == 1 { start = 0; table = 0 }
  /^(TEST|TEST_F|TEST_P)\(/ {
    start = FNR; rows = 0; name = $0; sub(/ *\{ *$/, "", name); next
  }
  start && table && /^[ \t]*\};/ { table = 0; next }
  start && table { rows++; next }
  start && /\[\] = \{$/ { table = 1; next }
  start && /^\}/ {
    if (FNR - start - rows > 80)
      printf "%s:%d: %s %d lines%s\n", FILENAME, start, name, FNR - start - rows,
             rows ? sprintf(" (and %d in a case table)", rows) : ""
    start = 0
  }' $tests)
if [[ -n $found ]]; then
  echo "$found"
  status=1
fi
exit $status
