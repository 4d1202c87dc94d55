// Text output helpers shared by the subcommands.
//
// JSON: texts reach the output as the record buffers hold them, which may be any bytes. Every
// JSON text is written by nlohmann::json with error_handler_t::replace: each byte that does not
// belong to a valid UTF-8 sequence is written as U+FFFD (the replacement character), so the
// output is always valid UTF-8 and the same input gives the same output. Reals are written with
// the shortest decimal that reads back as the same binary64; non-finite reals as the strings
// "nan", "inf" and "-inf".
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/result.h"
#include "app/show/money.h"

namespace tarvo::app {

using Json = nlohmann::ordered_json;

// The forms a command writes its rows in: a table for a person, CSV, or JSON.
enum class Format { table, csv, json };

// A real as JSON: a number, or "nan", "inf", "-inf".
Json real_json(double v);
// Dumps with the replacement of invalid UTF-8 described above; indent < 0: one line.
std::string dump_json(const Json& j, int indent);

// The shortest round-trip decimal of a real ("nan", "inf", "-inf" when not finite).
std::string format_real(double v);
// The reals from -max_abs to max_abs, for a message or a column's limit: "-1e+15 to 1e+15".
std::string real_range(double max_abs);
// A text cell of a CSV file that tarvo writes: quoted (RFC 4180) when it holds a comma, a
// quote, CR or LF. A text that a spreadsheet would open as a formula (one that starts with
// '=', '+', '-', '@', a tab or a carriage return, after any apostrophes) is written with one
// more leading apostrophe, the spreadsheets' own mark of "text, not a formula", and quoted:
// "=1+2" is written "'=1+2" and "'=1+2" is written "''=1+2". Numbers never go through here.
std::string csv_field(std::string_view s);
// The same for a file whose fields are separated by delimiter (',', ';' or a tab), which is
// then also a reason to quote.
std::string csv_field(std::string_view s, char delimiter);
// The same cell appended to `to`.
void append_csv_field(std::string& to, std::string_view s, char delimiter);
// The text of a CSV cell that csv_field wrote: its added apostrophe taken off again, so that
// an exported file imports back as it was. Any other cell is returned as it is.
std::string_view csv_unguard(std::string_view cell);
// A text for a one-line message: printable ASCII as it is, other bytes as \xNN, in quotes.
std::string quote_text(std::string_view s);

// Standard output with error tracking: every write goes through here, and finish() flushes
// and reports whether everything reached the file.
//
// A command whose output a script or a host reads as a whole (a run's CSV or JSON) holds it
// (hold()) and writes it only once it knows it succeeds (release()): a run refused at its
// thousandth loan writes nothing, rather than rows that would pass for the period's. What is
// held waits in memory up to 1 MiB and then in a temporary file, so that holding millions of
// rows does not grow the process; what is still held when the Output ends is dropped.
class Output {
 public:
  explicit Output(std::FILE* f) : f_(f) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  void write(std::string_view s) {
    if (holding_) {
      hold(s);
      return;
    }
    if (before_) before_();
    if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size()) failed_ = true;
  }
  std::FILE* file() const { return f_; }
  // Called before every write (a progress line on the same terminal is erased); empty: none.
  void before_write(std::function<void()> f) { before_ = std::move(f); }
  // From now on every write waits until release().
  void hold() { holding_ = true; }
  // Writes what waits, in order, and writes as they come from then on; false when its
  // temporary file failed or a write failed (errno tells why).
  bool release();
  // Why what was held was lost: the temporary file's errno; 0 when it was not.
  int held_errno() const { return held_errno_; }
  // Flushes; false when any write failed (errno tells why).
  bool flush();
  bool failed() const { return failed_ || std::ferror(f_) != 0; }
  // How the tables written here show money: the book's way, once the command has read it.
  const MoneyStyle& money_style() const { return money_; }
  void money_style(MoneyStyle style) { money_ = std::move(style); }

 private:
  void hold(std::string_view s);

  std::FILE* f_;
  bool failed_ = false;
  std::function<void()> before_;
  MoneyStyle money_;
  bool holding_ = false;
  std::string held_;            // what waits, after what spool_ holds
  std::FILE* spool_ = nullptr;  // what waits before held_ (a temporary file)
  int held_errno_ = 0;
};

// Flushes out; a failure when anything written to it did not reach the file.
Result<void> flush_output(Output& out);
// Releases what out holds (Output::hold) and flushes it: a failure, ending in `then`, when its
// temporary file failed or the file could not be written.
Result<void> release_output(Output& out, const std::string& then);

}  // namespace tarvo::app
