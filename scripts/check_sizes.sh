#!/usr/bin/env bash
# Reports the source files of the command-line host (app/) and of this project's host
# services (standin/) over 400 lines, and their functions over 80 lines (clang-tidy's
# readability-function-size, which counts the lines of a function's body, lambdas included).
# Needs a configured build for its compile_commands.json:
#
#   cmake --preset default && bash scripts/check_sizes.sh [build/default]
#
# Prints each one found and exits 1 when there is any, 0 when there is none.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
status=0
while read -r n f; do
  [[ $f == total ]] && continue
  if ((n > 400)); then
    echo "$f: $n lines (more than 400)"
    status=1
  fi
done < <(git ls-files 'app/*.cpp' 'app/*.h' 'standin/*.cpp' 'standin/*.h' | xargs wc -l)
config='{Checks: "-*,readability-function-size", CheckOptions: [{key: readability-function-size.LineThreshold, value: 80}]}'
found=$(git ls-files 'app/*.cpp' 'standin/*.cpp' |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet --config="$config" 2>/dev/null |
  grep -E "warning: function .* exceeds|note: [0-9]+ lines including" |
  sed -E "s|^$PWD/||; s/ exceeds recommended size.*//; s/.*note: ([0-9]+) lines.*/    \1 lines/")
if [[ -n $found ]]; then
  echo "$found"
  status=1
fi
exit $status
