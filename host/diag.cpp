#include "host/diag.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo::host {

bool diag_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("TARVO_DIAG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void diag(const char* format, ...) {
  // The whole line in one write, so that lines of calls on different threads do not mix.
  static constexpr char kPrefix[] = "tarvo: diag: ";
  char line[512];
  std::memcpy(line, kPrefix, sizeof kPrefix - 1);
  char* text = line + sizeof kPrefix - 1;
  const std::size_t room = sizeof line - (sizeof kPrefix - 1) - 1;  // and the newline
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, room, format, args);
  va_end(args);
  if (n < 0) return;
  const std::size_t len =
      static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room - 1;
  text[len] = '\n';
  std::fwrite(line, 1, static_cast<std::size_t>(text + len + 1 - line), stderr);
}

}  // namespace tarvo::host
