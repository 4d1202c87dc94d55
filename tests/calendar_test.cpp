#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "calc/day_number.h"
#include "calc/period_days.h"
#include "calc/round.h"
#include "calc/to_long.h"
#include "host/cpr.h"
#include "host/tnm.h"

namespace tarvo::calc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Stored dates to day numbers (day 1 is 0001-01-01, as Python's date.toordinal()).
TEST(DayNumberTest, LoadDate) {
  struct Case {
    const char* name;
    host::StoredDate date;
    DayNumber expected;
  };
  const Case cases[] = {
      {"first day", {1, 1, 1}, 1},
      {"unix epoch", {1, 1, 1970}, 719163},
      {"31 January 2026", {31, 1, 2026}, 739647},
      {"29 February 2024", {29, 2, 2024}, 738945},
      {"last day", {31, 12, 32767}, 11967900},
      {"no date", {0, 0, 0}, 0},
      {"month 13", {31, 13, 2025}, 0},
      {"31 April", {31, 4, 2026}, 0},
      {"29 February, common year", {29, 2, 2025}, 0},
      {"29 February 1900", {29, 2, 1900}, 0},
      {"year 0", {1, 1, 0}, 0},
      {"day 0", {0, 1, 2026}, 0},
      {"year past the calendar", {1, 1, 40000}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(load_date(c.date), c.expected) << c.name;
}

TEST(DayNumberTest, StoreDateRoundTripsAndEmptiesWhatIsNoDate) {
  for (DayNumber n : {1, 719163, 739647, 738945, 11967900}) {
    EXPECT_EQ(load_date(store_date(n)), n) << n;
  }
  EXPECT_EQ(store_date(739647), (host::StoredDate{31, 1, 2026}));
  for (DayNumber n : {0, -5, 11967901, std::numeric_limits<DayNumber>::max()}) {
    EXPECT_TRUE(store_date(n).empty()) << n;
  }
}

TEST(DayNumberTest, CalendarParts) {
  EXPECT_EQ(year_of(739647), 2026);
  EXPECT_EQ(month_of(739647), 1);
  EXPECT_EQ(day_of(739647), 31);
  // Day 0 is the day before 0001-01-01, in a year 0.
  EXPECT_EQ(year_of(0), 0);
  EXPECT_EQ(month_of(0), 12);
  EXPECT_EQ(day_of(0), 31);
  EXPECT_EQ(make_date(1, 31, 2026), 739647);
}

TEST(DayNumberTest, DaysOfYear) {
  struct Case {
    int year, expected;
  };
  const Case cases[] = {{2023, 365}, {2024, 366}, {1900, 365}, {2000, 366}, {2100, 365}, {0, 366}};
  for (const auto& c : cases) EXPECT_EQ(days_of_year(c.year), c.expected) << c.year;
}

// Rounding to whole units on the 15-digit decimal, halves away from zero.
TEST(RoundTest, WholeUnits) {
  struct Case {
    double value, expected;
  };
  const Case cases[] = {
      {2.6, 3},
      {2.4, 2},
      {2.5, 3},
      {-2.5, -3},
      {-2.4, -2},
      {0.5, 1},
      {0.49, 0},
      {0.05, 0},
      {4.92, 5},
      {2.95, 3},
      {1.4999999999999998, 2},
      {1.49999999999999, 1},
      {123456789012.5, 123456789013},
      {99999999999999.5, 100000000000000},
      {1e15, 1e15},
      {1234567890123456789.0, 1.23456789012346e18},
      {1e300, 1e300},
      {1e-300, 0},
      {0, 0},
      {-0.0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_whole(c.value), c.expected) << c.value;
  }
  EXPECT_FALSE(std::signbit(round_whole(-0.3)));
  EXPECT_TRUE(std::isnan(round_whole(kNaN)));
  EXPECT_EQ(round_whole(-kInf), -kInf);
}

TEST(ToLongTest, CutsTowardZeroAndSaturates) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  const Case cases[] = {
      {15.9, 15},
      {-2.5, -2},
      {0.0, 0},
      {kNaN, 0},
      {1e12, 2147483647},
      {-1e12, -2147483647 - 1},
      {kInf, 2147483647},
      {-kInf, -2147483647 - 1},
      {2147483647.5, 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_to_long(c.value), c.expected) << c.value;
}

// Period days, capped by TNM:Max_Dias.
TEST(PeriodDaysTest, CountAndCap) {
  struct Case {
    const char* name;
    host::StoredDate first, last;
    double max_dias;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"a whole month", {1, 1, 2026}, {31, 1, 2026}, 31, 31},
      {"capped at 30", {1, 1, 2026}, {31, 1, 2026}, 30, 30},
      {"cap cut toward zero", {1, 1, 2026}, {31, 1, 2026}, 15.9, 15},
      {"cap above the count", {1, 1, 2026}, {31, 1, 2026}, 45, 31},
      {"cap 0", {1, 1, 2026}, {31, 1, 2026}, 0, 0},
      {"end before start", {10, 1, 2026}, {5, 1, 2026}, 31, -4},
      {"NaN cap leaves the count", {1, 1, 2026}, {31, 1, 2026}, kNaN, 31},
      {"cap of minus infinity saturates", {1, 1, 2026}, {31, 1, 2026}, -kInf, -2147483647 - 1},
      {"no dates", {0, 0, 0}, {0, 0, 0}, 31, 1},
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, host::cpr::kSize> cpr{};
    std::array<std::uint8_t, host::tnm::kSize> tnm{};
    host::RecordView(cpr).set(host::cpr::F_Ini, c.first);
    host::RecordView(cpr).set(host::cpr::F_Fin, c.last);
    host::RecordView(tnm).set(host::tnm::Max_Dias, c.max_dias);
    EXPECT_EQ(period_days(host::ConstRecordView(cpr), host::ConstRecordView(tnm)), c.expected)
        << c.name;
  }
}

}  // namespace
}  // namespace tarvo::calc
