// The dates of a book as it writes them, 'YYYY-MM-DD' (app/book/book.h).
#include "app/book/book.h"

#include <cstdio>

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
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(d.year),
                static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  return buf;
}

}  // namespace tarvo::app
