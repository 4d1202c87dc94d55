#include "calc/day_number.h"

#include <chrono>

namespace tarvo::calc {

namespace {

using namespace std::chrono;

// sys_days counts from 1970-01-01; 0001-01-01 is day 1 here.
constexpr std::int64_t kEpochShift = 719163;
static_assert(sys_days(year{1} / January / 1).time_since_epoch().count() + kEpochShift == 1);

constexpr int kLastYear = 32767;
constexpr std::int64_t kLastDay =
    sys_days(year{kLastYear} / December / 31).time_since_epoch().count() + kEpochShift;

// The library's calendar ends at the years -32767 and 32767; its year, month and day of a day
// outside them are unspecified. The proleptic calendar repeats itself every 400 years, which
// are exactly 146097 days: a day outside that range is moved into it by whole cycles, and its
// year is moved back by 400 for each cycle. So every long day number has its exact parts.
constexpr std::int64_t kCycleDays = 146097;
constexpr int kCycleYears = 400;
constexpr std::int64_t kFirstDay =
    sys_days(year{-kLastYear} / January / 1).time_since_epoch().count() + kEpochShift;
static_assert(sys_days(year{1} / January / 1) - sys_days(year{1 - kCycleYears} / January / 1) ==
              days{kCycleDays});

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil civil(DayNumber n) {
  std::int64_t d = n;
  std::int64_t cycles = 0;  // whole cycles added to d
  if (d < kFirstDay) cycles = (kFirstDay - d + kCycleDays - 1) / kCycleDays;
  if (d > kLastDay) cycles = -((d - kLastDay + kCycleDays - 1) / kCycleDays);
  d += cycles * kCycleDays;
  const year_month_day ymd{sys_days{days{d - kEpochShift}}};
  return {static_cast<int>(ymd.year()) - cycles * kCycleYears, static_cast<unsigned>(ymd.month()),
          static_cast<unsigned>(ymd.day())};
}

DayNumber from_civil(const year_month_day& ymd) {
  return static_cast<DayNumber>(sys_days(ymd).time_since_epoch().count() + kEpochShift);
}

}  // namespace

DayNumber load_date(host::StoredDate d) {
  // year{} holds a short: range-check before constructing it, or 40000 would wrap to a
  // valid-looking year.
  if (d.year < 1 || d.year > kLastYear) return 0;
  const year_month_day ymd{year{d.year}, month{d.month}, day{d.day}};
  if (!ymd.ok()) return 0;
  return from_civil(ymd);
}

host::StoredDate store_date(DayNumber n) {
  if (n <= 0 || n > kLastDay) return {};
  const Civil c = civil(n);
  return {static_cast<std::uint8_t>(c.day), static_cast<std::uint8_t>(c.month),
          static_cast<std::uint16_t>(c.year)};
}

int year_of(DayNumber n) {
  // A long day number lies within about 5.9 million years of day 1: the year fits an int.
  return static_cast<int>(civil(n).year);
}
int month_of(DayNumber n) {
  return static_cast<int>(civil(n).month);
}
int day_of(DayNumber n) {
  return static_cast<int>(civil(n).day);
}

DayNumber make_date(int m, int d, int y) {
  return from_civil(
      year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}});
}

int days_of_year(int y) {
  // Leap years repeat every 400 years: any year has the length of its place in the cycle.
  const int r = (y % kCycleYears + kCycleYears) % kCycleYears;
  return make_date(12, 31, r) - make_date(1, 1, r) + 1;
}

}  // namespace tarvo::calc
