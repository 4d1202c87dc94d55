/*
 * Picks the known name that a mistyped one is nearest to. meant_key first looks for a match that
 * ignores ASCII case, then hands over to closest, which takes edit_distance to each candidate and
 * keeps the nearest within its limit. An empty result means no suggestion.
 */
#include "app/cli/suggest.h"

#include <algorithm>

namespace tarvo::app {

// Optimal string alignment distance: Levenshtein with adjacent transpositions.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::size_t> prev2(m + 1), prev(m + 1), cur(m + 1);
  for (std::size_t j = 0; j <= m; ++j) prev[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost});
      // "ab" against "ba" costs prev2[0] + 1 = 1 here, not two substitutions.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        cur[j] = std::min(cur[j], prev2[j - 2] + 1);
      }
    }
    // After both swaps prev is the row just filled and cur the oldest, free to overwrite.
    prev2.swap(prev);
    prev.swap(cur);
  }
  return prev[m];
}

std::string closest(std::string_view typed, const std::vector<std::string>& known) {
  // Options compare without their dashes: "-dry-run" is one step from "--dry-run".
  auto bare = [](std::string_view s) {
    // For dashes alone the search gives npos; clamping it to the size yields an empty view.
    return s.substr(std::min(s.find_first_not_of('-'), s.size()));
  };
  const std::string_view t = bare(typed);
  std::string best;
  std::size_t best_d = 0;
  for (const std::string& k : known) {
    const std::string_view b = bare(k);
    const std::size_t d = edit_distance(t, b);
    const std::size_t limit = b.size() <= 4 ? 1 : 2;
    // "x" against "y" is within the limit at d = 1, but that replaces the whole name.
    if (d > limit || d >= b.size() || d >= t.size() + (t.empty() ? 1 : 0)) continue;
    if (best.empty() || d < best_d) {
      best = k;
      best_d = d;
    }
  }
  return best;
}

std::string meant_key(std::string_view typed, const std::vector<std::string>& known) {
  const auto same_but_case = [typed](std::string_view k) {
    return k.size() == typed.size() &&
           std::equal(k.begin(), k.end(), typed.begin(), [](char a, char b) {
             const auto up = [](char c) {
               return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
             };
             return up(a) == up(b);
           });
  };
  // closest counts case as substitutions: "abc" is 3 steps from "ABC", over its limit of 1.
  for (const std::string& k : known) {
    if (same_but_case(k)) return k;
  }
  return closest(typed, known);
}

}  // namespace tarvo::app
