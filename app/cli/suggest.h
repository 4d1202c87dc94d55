// "did you mean …?" for a mistyped subcommand or option: the known name closest to what was
// typed by edit distance (insertions, deletions, substitutions and swaps of two neighbours,
// each one step), when it is close enough to be what was meant: at most 1 step for a name
// of up to 4 characters, 2 for a longer one, and never the whole of it.
//
//   closest("rn", {"run", "replay"})            "run"
//   closest("--dryrun", {"--dry-run", "--on-halt"})  "--dry-run"
//   closest("xyz", {"run"})                     ""
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::app {

std::size_t edit_distance(std::string_view a, std::string_view b);
std::string closest(std::string_view typed, const std::vector<std::string>& known);
// A key of the book (a loan, an employee, a period) that a mistyped one was meant to be: one
// that differs from it only in case (keys compare case and all), else the closest as above;
// "" for none.
//
//   meant_key("pr-0001", {"PR-0001", "PR-0002"})  "PR-0001"
//   meant_key("PR-0010", {"PR-0001", "PR-0100"})  "PR-0001" (the first of the closest)
std::string meant_key(std::string_view typed, const std::vector<std::string>& known);

}  // namespace tarvo::app
