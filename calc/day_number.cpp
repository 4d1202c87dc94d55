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

year_month_day civil(DayNumber n) {
  return year_month_day{sys_days{days{std::int64_t{n} - kEpochShift}}};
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
  const year_month_day ymd = civil(n);
  return {static_cast<std::uint8_t>(static_cast<unsigned>(ymd.day())),
          static_cast<std::uint8_t>(static_cast<unsigned>(ymd.month())),
          static_cast<std::uint16_t>(static_cast<int>(ymd.year()))};
}

int year_of(DayNumber n) {
  return static_cast<int>(civil(n).year());
}
int month_of(DayNumber n) {
  return static_cast<int>(static_cast<unsigned>(civil(n).month()));
}
int day_of(DayNumber n) {
  return static_cast<int>(static_cast<unsigned>(civil(n).day()));
}

DayNumber make_date(int m, int d, int y) {
  return from_civil(
      year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}});
}

int days_of_year(int y) {
  return make_date(12, 31, y) - make_date(1, 1, y) + 1;
}

}  // namespace tarvo::calc
