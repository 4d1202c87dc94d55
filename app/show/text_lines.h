// A text's lines, without their '\n': "a\nb\n" and "a\nb" are both {"a", "b"}, "" is none,
// and an empty line between two others is kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo::app {

inline std::vector<std::string> lines_of(std::string_view s) {
  std::vector<std::string> out;
  while (!s.empty()) {
    const std::size_t nl = s.find('\n');
    out.emplace_back(s.substr(0, nl));
    if (nl == std::string_view::npos) break;
    s.remove_prefix(nl + 1);
  }
  return out;
}

}  // namespace tarvo::app
