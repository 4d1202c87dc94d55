// The progress line of a run on a terminal: "tarvo run 2026-01: 2048/10000 loans", rewritten
// in place every 1024 loans and wiped at the end. Off, it writes nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace tarvo::app {

class Progress {
 public:
  // period is shown as it is given: printable already.
  Progress(std::FILE* err, bool on, std::string period, std::size_t total)
      : err_(err), on_(on), period_(std::move(period)), total_(total) {}

  // After each loan; done counts the loans run so far.
  void loan_done(std::size_t done) {
    if (!on_ || done % 1024 != 0) return;
    std::fprintf(err_, "\rtarvo run %s: %zu/%zu loans", period_.c_str(), done, total_);
    shown_ = true;
  }
  // Before a message on the same stream: the message starts on a line of its own.
  void break_line() const {
    if (shown_) std::fputs("\n", err_);
  }
  // At the end of the run: the line is wiped.
  void finish() const {
    if (shown_) std::fputs("\r\x1b[K", err_);
  }

 private:
  std::FILE* err_;
  bool on_;
  std::string period_;
  std::size_t total_;
  bool shown_ = false;
};

}  // namespace tarvo::app
