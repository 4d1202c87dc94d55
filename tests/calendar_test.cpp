/*
 * Pins the date, rounding and conversion helpers of tarvo::calc to worked values, from ordinary
 * dates to the ends of a 32-bit day number. Tables of cases are walked by loops that print the
 * failing one. Far dates get a second witness: counted() steps through years and months, and its
 * answer is compared with what year_of, month_of and day_of give through parts(). The last test
 * writes dates and a cap into raw host records and checks the number of days computed from them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <ostream>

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
  // Rejected dates share the result 0, which no valid stored date can have because counting starts
  // at 1. Callers can therefore tell "no date" from a real day by the number alone.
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
  // Values just outside the storable range of 1 to 11967900, and some far beyond it, must give the
  // empty date rather than a wrapped year.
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
  // The arguments run month, day, year, while StoredDate lists day, month, year.
  EXPECT_EQ(make_date(1, 31, 2026), 739647);
}

// The proleptic calendar counted out independently: whole years from 1 January of the year 1
// (day 1), backwards or forwards, then whole months.
struct Ymd {
  std::int64_t year;
  int month, day;
  // EXPECT_EQ needs the equality, and the stream operator below lets a failed check print the date
  // instead of raw bytes.
  friend bool operator==(const Ymd&, const Ymd&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Ymd& d) {
    return os << d.year << "-" << d.month << "-" << d.day;
  }
};

// Also right for year 0 and negative years: in C++ the remainder of an exact multiple is 0
// whatever the sign, so -400 is a leap year and -100 is not.
bool leap(std::int64_t y) {
  return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int month_length(std::int64_t y, int m) {
  constexpr int kLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kLength[m - 1];
}

Ymd counted(DayNumber n) {
  // 64 bits are needed because 1 January of the year holding the lowest 32-bit day number lies
  // below that type's range. Going back, the year is decremented before its length is taken; going
  // forward, the length of the year being left is added. For n = 0, one step back gives year 0 and
  // first = -365.
  std::int64_t year = 1, first = 1;  // first: the day number of 1 January of year
  while (n < first) first -= leap(--year) ? 366 : 365;
  while (n >= first + (leap(year) ? 366 : 365)) first += leap(year++) ? 366 : 365;
  int month = 1;
  // Day of the year, counted from 1. For n = 0 it is 0 + 365 + 1 = 366; taking off the 335 days of
  // January to November in a leap year leaves 31 December.
  std::int64_t day = n - first + 1;
  while (day > month_length(year, month)) day -= month_length(year, month++);
  return {year, month, static_cast<int>(day)};
}

Ymd parts(DayNumber n) {
  return {year_of(n), month_of(n), day_of(n)};
}

// The calendar parts of far days, past the ends of std::chrono's years -32767 to 32767, as far
// as a long day number reaches.
TEST(DayNumberTest, CalendarPartsOfFarDays) {
  struct Case {
    const char* name;
    DayNumber n;
    Ymd expected;
  };
  const Case cases[] = {
      {"day 1", 1, {1, 1, 1}},
      {"day 0", 0, {0, 12, 31}},
      {"first day of the library's calendar", -11968265, {-32767, 1, 1}},
      {"the day before it", -11968266, {-32768, 12, 31}},
      {"two days before it", -11968267, {-32768, 12, 30}},
      {"29 February -32768", -11968572, {-32768, 2, 29}},
      {"a cycle of 400 years before", -11968266 - 146097, {-33168, 12, 31}},
      {"29 February -4000000, a leap century", -1460970306, {-4000000, 2, 29}},
      {"1 March -4000000", -1460970305, {-4000000, 3, 1}},
      {"28 February -4000100, a common century", -1461006831, {-4000100, 2, 28}},
      {"1 March -4000100", -1461006830, {-4000100, 3, 1}},
      {"29 February -4000004", -1460971767, {-4000004, 2, 29}},
      {"a thousand million days back", -1000000000, {-2737907, 12, 28}},
      {"two thousand million days back", -2000000000, {-5475814, 12, 26}},
      {"the last long but one", -2147483647, {-5879610, 6, 23}},
      {"the lowest long", -2147483647 - 1, {-5879610, 6, 22}},
      {"last day of the library's calendar", 11967900, {32767, 12, 31}},
      {"the day after it", 11967901, {32768, 1, 1}},
      {"the highest long", 2147483647, {5879611, 7, 11}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parts(c.n), c.expected) << c.name;
    // Checks the counting itself against the same literals, since the next test takes its starting
    // dates from it.
    EXPECT_EQ(counted(c.n), c.expected) << c.name << " (counted)";
  }
}

// Consecutive day numbers are consecutive dates, across the ends of std::chrono's calendar and
// the far leap days alike.
TEST(DayNumberTest, FarDaysFollowEachOther) {
  struct Case {
    const char* name;
    DayNumber first;
  };
  // Starting 800 days before a boundary puts it midway through the 1600 steps. The two extreme
  // cases instead begin at the lowest day number and end exactly on the highest.
  const Case cases[] = {
      {"into the library's calendar", -11968265 - 800},
      {"out of the library's calendar", 11967900 - 800},
      {"from the lowest long", -2147483647 - 1},
      {"to the highest long", 2147483647 - 1600},
      {"across a leap century", -1460970306 - 800},
      {"across a common century", -1461006831 - 800},
  };
  for (const auto& c : cases) {
    Ymd d = parts(c.first);
    EXPECT_EQ(d, counted(c.first)) << c.name;
    // The 64-bit counter makes the sum below 64-bit too; the result still fits DayNumber, as the
    // largest is 2147483647 - 1600 + 1600.
    for (std::int64_t i = 1; i <= 1600; ++i) {
      const auto n = static_cast<DayNumber>(c.first + i);
      // The expected date comes from the previous day alone: next day, else first of the next
      // month, else 1 January. With the start checked by counting, each step extends a proven
      // chain.
      Ymd next = d.day < month_length(d.year, d.month) ? Ymd{d.year, d.month, d.day + 1}
                 : d.month < 12                        ? Ymd{d.year, d.month + 1, 1}
                                                       : Ymd{d.year + 1, 1, 1};
      d = parts(n);
      // ASSERT stops the test at the first break, because later expectations would build on a
      // wrong date.
      ASSERT_EQ(d, next) << c.name << ", day " << n;
    }
  }
}

TEST(DayNumberTest, DaysOfYear) {
  struct Case {
    int year, expected;
  };
  const Case cases[] = {{2023, 365},     {2024, 366},    {1900, 365},     {2000, 366},
                        {2100, 365},     {0, 366},       {-1, 365},       {-4, 366},
                        {-100, 365},     {-400, 366},    {-4000000, 366}, {-4000100, 365},
                        {-5879610, 365}, {5879612, 366}, {40000, 366},    {-32768, 366}};
  for (const auto& c : cases) EXPECT_EQ(days_of_year(c.year), c.expected) << c.year;
}

// Rounding to whole units on the 15-digit decimal, halves away from zero.
TEST(RoundTest, WholeUnits) {
  struct Case {
    double value, expected;
  };
  // Digits past the fifteenth are rounded off before the half is judged. So 1.4999999999999998
  // becomes 1.50000000000000 and gives 2, while 1.49999999999999 already has 15 digits and gives
  // 1. Large values lose their tail the same way.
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
  // The table cannot see the sign of a zero, as -0.0 equals 0, so it is tested here. NaN needs
  // isnan because it is unequal even to itself.
  EXPECT_FALSE(std::signbit(round_whole(-0.3)));
  EXPECT_TRUE(std::isnan(round_whole(kNaN)));
  EXPECT_EQ(round_whole(-kInf), -kInf);
}

TEST(ToLongTest, CutsTowardZeroAndSaturates) {
  struct Case {
    double value;
    std::int32_t expected;
  };
  // Converting a double outside the integer's range is undefined in C++, so out-of-range values
  // and infinities must stop at the limits, and NaN must give 0.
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
  // Both ends count: 31 - 1 + 1 = 31 days, 5 - 10 + 1 = -4 when reversed, and 0 - 0 + 1 = 1 with
  // no dates. The smaller of count and cut cap wins, with no floor at zero. A NaN cap must not
  // pass through the cut to 0, or it would wipe out the count.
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
    // Fresh zeroed records for each case, so nothing carries over and just the two dates and the
    // cap differ from zero bytes.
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
