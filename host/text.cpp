#include "host/text.h"

#include <algorithm>
#include <cstring>

namespace tarvo::host {

int compare_padded(std::string_view a, std::string_view b) {
  // The common part compares as plain bytes (memcmp compares unsigned codes); only the tail
  // of the longer text is held against spaces. Key comparisons run on every schedule read.
  const std::size_t n = std::min(a.size(), b.size());
  if (n) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  const bool a_longer = a.size() > b.size();
  const std::string_view tail = a_longer ? a.substr(n) : b.substr(n);
  for (const char ch : tail) {
    const auto u = static_cast<unsigned char>(ch);
    if (u != ' ') return (u < ' ') == a_longer ? -1 : 1;
  }
  return 0;
}

std::string_view trim_right(std::string_view a) {
  const std::size_t end = a.find_last_not_of(' ');
  return end == std::string_view::npos ? a.substr(0, 0) : a.substr(0, end + 1);
}

std::string to_upper(std::string_view a) {
  std::string out(a);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace tarvo::host
