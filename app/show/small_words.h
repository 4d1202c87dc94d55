// The small words of messages to a person: a count with its noun in the right number.
//
//   count_of(1, "row")             "1 row"
//   count_of(2, "row")             "2 rows"
//   count_of(0, "entry", "entries") "0 entries"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::app {

inline std::string count_of(std::size_t n, std::string_view one, std::string_view many = {}) {
  std::string out = std::to_string(n) + " ";
  if (n == 1) {
    out += one;
  } else if (many.empty()) {
    out += one;
    out += 's';
  } else {
    out += many;
  }
  return out;
}

}  // namespace tarvo::app
