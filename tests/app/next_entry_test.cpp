// The entry a loan's next walk reaches once this period's is paid, and the amortizado that
// makes the walk stop exactly there.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "app/month/next_entry.h"
#include "plain_walk.h"

namespace tarvo::app {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(NextEntryTest, TheNextWalkStopsAtTheNextReachableEntry) {
  struct Case {
    const char* name;
    std::vector<double> capitals;
    std::size_t charged;
    std::optional<std::size_t> entry;
    double amortizado;
    std::size_t passed;
  };
  const Case cases[] = {
      {"equal entries", {1000, 1000, 1000}, 1, 2, 2000, 0},
      {"the middle entry", {1000, 1000, 1000}, 2, 3, 3000, 0},
      {"zero principal passed", {500, 0, 300}, 1, 3, 800, 1},
      {"negative and back", {500, 0, -100, 100, 300}, 1, 5, 800, 3},
      {"binary hair 0.1 + 0.2", {0.1, 0.2, 0.3}, 1, 2, 0.1 + 0.2, 0},
      {"a total that a hair does not move", {1e17, 1, 16}, 1, 3, 1e17 + 16, 1},
      {"cents that sum above the typed figure",
       {1214.35, 1214.35, 1214.34, 100},
       3,
       4,
       1214.35 + 1214.35 + 1214.34 + 100,
       0},
      {"the last entry", {1000, 1000}, 2, std::nullopt, std::nextafter(2000.0, kInf), 0},
      {"only entries that cannot be reached left",
       {1000, 0, -5},
       1,
       std::nullopt,
       std::nextafter(1000.0, kInf),
       2},
      {"a negative last entry: past the highest total",
       {700, 800, -600},
       2,
       std::nullopt,
       std::nextafter(1500.0, kInf),
       1},
  };
  for (const Case& c : cases) {
    const NextEntry n = next_entry(c.capitals, c.charged);
    EXPECT_EQ(n.entry, c.entry) << c.name;
    EXPECT_EQ(n.amortizado, c.amortizado) << c.name;
    EXPECT_EQ(n.passed, c.passed) << c.name;
    // What it is for: the next walk stops at that entry, or runs out.
    EXPECT_EQ(plain_walk(c.capitals, n.amortizado), c.entry.value_or(0)) << c.name;
  }
  EXPECT_NE(next_entry(std::vector<double>{0.1, 0.2}, 1).amortizado, 0.3);
}

}  // namespace
}  // namespace tarvo::app
