/*
 * Turns one moment into UTC text; the environment's value replaces the clock's only when all of it
 * is a whole number from 0 up.
 */
#include "app/book/book_time.h"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <string_view>

namespace tarvo::app {

std::string book_time_now() {
  std::time_t t = std::time(nullptr);
  if (const char* fixed = std::getenv("SOURCE_DATE_EPOCH"); fixed && *fixed) {
    const std::string_view s(fixed);
    long long v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // For "12x" the parse stops at the x, so the clock's time stays.
    if (r.ec == std::errc() && r.ptr == s.data() + s.size() && v >= 0) {
      t = static_cast<std::time_t>(v);
    }
  }
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace tarvo::app
