/*
 * Checks that the host's text helpers compare, trim and upper-case text with trailing spaces as
 * mere padding.
 */
#include "host/text.h"

#include <gtest/gtest.h>

namespace tarvo::host {
namespace {

// Blank-padded comparison on unsigned codes.
TEST(TextTest, ComparePadded) {
  struct Case {
    std::string_view a, b;
    int expected;
  };
  // "A" is padded to "A ", so "A\x01" sorts below it: 1 is less than 32.
  const Case cases[] = {
      {"A", "A   ", 0}, {"A", "a", -1},     {"   ", "", 0},
      {"", "", 0},      {"A\x01", "A", -1}, {"AB", "A", 1},
      {"\xE9", "z", 1}, {" N", "N", -1},    {"PR-1", "PR-10", -1},
  };
  for (const auto& c : cases) {
    const int got = compare_padded(c.a, c.b);
    // Only the sign is compared, so the size of a non-zero result is free.
    EXPECT_EQ((got > 0) - (got < 0), c.expected) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(-compare_padded(c.b, c.a) > 0, c.expected > 0);
  }
}

TEST(TextTest, BlankAndTrimAndUpper) {
  EXPECT_FALSE(not_blank(""));
  EXPECT_FALSE(not_blank("   "));
  EXPECT_FALSE(not_blank("\x01"));  // below the space: compares less than the empty text
  EXPECT_TRUE(not_blank(" x"));
  EXPECT_EQ(trim_right(" N  "), " N");
  EXPECT_EQ(trim_right("   "), "");
  // Byte E9 and "{", the code just after "z", must stay unchanged.
  EXPECT_EQ(to_upper("n\xe9z{"), "N\xe9Z{");
}

}  // namespace
}  // namespace tarvo::host
