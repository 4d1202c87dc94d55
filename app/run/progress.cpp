/*
 * Draws one line of run progress, rewrites it in place and erases it. Counts that pass loan_done()
 * reach tick(), which redraws at most once in 250 ms, and shown_ tells clear() whether there is a
 * line to erase.
 */
#include "app/run/progress.h"

#include <cmath>

#include <fmt/format.h>

namespace tarvo::app {

namespace {

constexpr auto kEvery = std::chrono::milliseconds(250);

}  // namespace

// A comma goes before a digit when the digits left, itself included, are a multiple of three: in
// 1234567, before the 2 (six left) and the 5 (three left).
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Rounds up before choosing the units, so 59.2 becomes 60 and reads "1 min 0 s"; a negative
// duration counts as 0.
std::string duration_text(double seconds) {
  const auto s = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
  if (s < 60) return fmt::format("{} s", s);
  if (s < 3600) return fmt::format("{} min {} s", s / 60, s % 60);
  return fmt::format("{} h {} min", s / 3600, (s % 3600) / 60);
}

Progress::Progress(std::FILE* err, bool on, std::string period, std::size_t total, std::FILE* out)
    : err_(err),
      out_(out),
      on_(on),
      period_(std::move(period)),
      total_(total),
      start_(Clock::now()),
      last_(start_) {}

// last_ starts equal to start_, so a run shorter than 250 ms draws nothing.
void Progress::tick(std::size_t done) {
  const Clock::time_point now = Clock::now();
  if (now - last_ < kEvery) return;
  last_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  std::string line = "\rtarvo: run " + period_ + ": " + grouped(done) + " of " + grouped(total_) +
                     (total_ == 1 ? " loan" : " loans");
  // A zero rate would divide by zero in the time left.
  if (rate > 0) {
    line += ", " + grouped(static_cast<std::size_t>(rate)) + " loans/s";
    if (total_ > done) {
      line += ", " + duration_text(static_cast<double>(total_ - done) / rate) + " left";
    }
  }
  line += "\x1b[K";
  if (out_) std::fflush(out_);
  std::fputs(line.c_str(), err_);
  std::fflush(err_);
  shown_ = true;
}

void Progress::clear() const {
  if (!shown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  shown_ = false;
}

void Progress::finish() {
  clear();
  on_ = false;
}

}  // namespace tarvo::app
