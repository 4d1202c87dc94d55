// The dates of a book as it writes them, 'YYYY-MM-DD' (app/book/book.h).
#include "app/book/book.h"

#include <string>

#include "calc/day_number.h"

namespace tarvo::app {

namespace {

bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::optional<host::StoredDate> parse_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  const host::StoredDate sd{static_cast<std::uint8_t>(to_int(d)),
                            static_cast<std::uint8_t>(to_int(m)),
                            static_cast<std::uint16_t>(to_int(y))};
  if (sd.year < 1 || calc::load_date(sd) <= 0) return std::nullopt;
  return sd;
}

std::string format_iso_date(host::StoredDate d) {
  if (d.year > 9999 || calc::load_date(d) <= 0) return {};
  // A real day: a year of at most 4 digits, a month and a day of at most 2. Written digit by
  // digit (a run writes two dates a loan, and snprintf costs ten times this).
  std::string out = "0000-00-00";
  const auto put = [&out](std::size_t end, unsigned v) {
    for (std::size_t i = end; v > 0; v /= 10) out[--i] = static_cast<char>('0' + v % 10);
  };
  put(4, d.year);
  put(7, d.month);
  put(10, d.day);
  return out;
}

}  // namespace tarvo::app
