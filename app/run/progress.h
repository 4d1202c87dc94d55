// The progress line of a run, on standard error when it is a terminal that takes controls:
//
//   tarvo: run 2026-01: 412,160 of 1,000,000 loans, 103,040 loans/s, 6 s left
//
// rewritten in place a few times a second (the clock is read once every 256 loans, so a
// million-loan run pays a few thousand clock reads for it), and erased ("\r ESC [K") before
// anything else reaches the same terminal: a halt message, and every write to standard output
// when that is a terminal too (Output calls clear()). Standard output is flushed before the
// line is drawn, so rows still in its buffer land first; rows and progress never share a line.
// Off, it writes nothing.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvo::app {

class Progress {
 public:
  // period is shown as it is given: printable already. out is flushed before each drawing.
  Progress(std::FILE* err, bool on, std::string period, std::size_t total, std::FILE* out);
  // A run that ends early (stopped, failed) leaves no line behind for its message to follow.
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // After each loan; done counts the loans run so far.
  void loan_done(std::size_t done) {
    if (!on_ || (done & 255) != 0) return;
    tick(done);
  }
  // Before anything else is written to the terminal: the line is erased (and drawn again at
  // the next update).
  void clear() const;
  // At the end of the run: the line is erased for good.
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  void tick(std::size_t done);

  std::FILE* err_;
  std::FILE* out_;
  bool on_;
  std::string period_;
  std::size_t total_;
  Clock::time_point start_, last_;
  mutable bool shown_ = false;
};

// 1234567 as "1,234,567": a count a person reads at a glance.
std::string grouped(std::size_t n);
// A duration as "6 s", "3 min 5 s", "2 h 7 min".
std::string duration_text(double seconds);

}  // namespace tarvo::app
