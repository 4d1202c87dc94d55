#include "host/diag.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tarvo::host {

namespace {

#define TARVO_REPORT_KEY_(NAME, value, key, refused, words) \
  case TARVO_REPORT_##NAME:                                 \
    return key;
const char* key_of(tarvo_report code) {
  switch (code) { TARVO_REPORTS(TARVO_REPORT_KEY_) }
  return "unknown";
}
#undef TARVO_REPORT_KEY_

constexpr int kLastCode = [] {
  int m = 0;
#define TARVO_REPORT_MAX_STEP_(NAME, value, key, refused, words) m = (value) > m ? (value) : m;
  TARVO_REPORTS(TARVO_REPORT_MAX_STEP_)
#undef TARVO_REPORT_MAX_STEP_
  return m;
}();

// Reports of each code so far in the process, under TARVO_DIAG.
std::atomic<std::uint64_t> g_reported[kLastCode + 1];

// Writes "tarvo: diag: " and text as one line on standard error, in one write, so that the
// lines of calls on different threads do not mix.
void diag_line(const char* text, std::size_t size) {
  static constexpr char kPrefix[] = "tarvo: diag: ";
  char line[512];
  std::memcpy(line, kPrefix, sizeof kPrefix - 1);
  const std::size_t room = sizeof line - (sizeof kPrefix - 1) - 1;  // and the newline
  const std::size_t n = size < room ? size : room;
  std::memcpy(line + sizeof kPrefix - 1, text, n);
  line[sizeof kPrefix - 1 + n] = '\n';
  std::fwrite(line, 1, sizeof kPrefix + n, stderr);
}

void diag_limited(tarvo_report code, const char* text, std::size_t size) {
  const int c = static_cast<int>(code);
  if (c < 0 || c > kLastCode) return;
  const std::uint64_t n = g_reported[c].fetch_add(1, std::memory_order_relaxed) + 1;
  if (n <= kDiagLinesShown) {
    diag_line(text, size);
  } else if (n % kDiagCountEvery == 0) {
    char count[160];
    const int m = std::snprintf(count, sizeof count,
                                "%s reported %llu times so far (after the first %llu, only "
                                "this count every %llu)",
                                key_of(code), static_cast<unsigned long long>(n),
                                static_cast<unsigned long long>(kDiagLinesShown),
                                static_cast<unsigned long long>(kDiagCountEvery));
    if (m > 0) diag_line(count, std::min(static_cast<std::size_t>(m), sizeof count - 1));
  }
}

}  // namespace

bool diag_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("TARVO_DIAG");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

void vreport(const Reporter& to, tarvo_report code, const char* format, std::va_list args) {
  const bool diag = diag_enabled();
  if (!to.report && !diag) return;
  char text[448];
  const int n = std::vsnprintf(text, sizeof text, format, args);
  if (n < 0) return;
  const std::size_t size =
      static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : sizeof text - 1;
  if (to.report) to.report(to.ctx, static_cast<std::int32_t>(code), tarvo_text{text, size});
  if (diag) diag_limited(code, text, size);
}

void report(const Reporter& to, tarvo_report code, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vreport(to, code, format, args);
  va_end(args);
}

}  // namespace tarvo::host
