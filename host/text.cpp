#include "host/text.h"

#include <algorithm>

namespace tarvo::host {

int compare_padded(std::string_view a, std::string_view b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
    const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
    if (ca != cb) return ca < cb ? -1 : 1;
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
