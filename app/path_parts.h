// The folder and the last name of a path as the user gave it, without resolving anything:
// "out/report.html" is in "out" and named "report.html", "report.html" is in ".", "/x" in "/".
#pragma once

#include <string>

namespace tarvo::app {

inline std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

inline std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace tarvo::app
