#include <gtest/gtest.h>

#include <string>

#include "app/book/fingerprint.h"

namespace tarvo::app {
namespace {

// The digests a book already holds (each loan's outcome, each run's) are checked again by
// `tarvo close`: the encoding and the hash must not change from one release to the next.
TEST(FingerprintTest, DigestsStayAsBooksHoldThem) {
  Fingerprint part;
  part.add("2026-01");
  part.add(std::int64_t{-3});
  part.add(0.1);
  part.add_null();
  Fingerprint f;
  f.add(part);
  f.add("");
  f.add(-0.0);
  f.add(std::int64_t{1} << 40);
  EXPECT_EQ(f.hex(), "4c7523b36ec71fa14e25e2e9e3cdd51c");
  EXPECT_EQ(Fingerprint{}.hex(), "99aa06d3014798d86001c324468d497f");
}

TEST(FingerprintTest, PartsHashedInPlaceGiveTheDigestOfTheWhole) {
  Fingerprint a, b, empty;
  a.add("L000000001");
  a.add(12.5);
  b.add(std::int64_t{7});
  Fingerprint whole;
  whole.add(a);
  whole.add(empty);
  whole.add(b);
  EXPECT_EQ(Fingerprint::hex_of_parts({&a, &empty, &b}), whole.hex());
  a.clear();
  EXPECT_EQ(a.hex(), Fingerprint{}.hex());
}

// A run's fingerprint of all its loans is hashed in pieces; it must be the digest of the
// whole sequence, whether it ends before the first piece, on a piece's edge or past many.
TEST(FingerprintTest, StreamGivesTheDigestOfTheWholeSequence) {
  for (const std::size_t n : {0u, 1u, 2000u, 3640u, 3641u, 50000u}) {
    FingerprintStream s;
    Fingerprint f;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string text = "L" + std::to_string(i);
      s.add(text);
      f.add(text);
    }
    EXPECT_EQ(s.hex(), f.hex()) << n << " texts";
    EXPECT_EQ(s.hex(), f.hex()) << n << " texts, asked twice";
  }
}

}  // namespace
}  // namespace tarvo::app
