/*
 * Turns numbers and texts into the forms that the output formats and messages need, and can hold
 * back a command's output until it is known to succeed. While holding, Output::write() passes its
 * text to the private hold(), and release() later writes the temporary file's part first and the
 * part in memory after it. Errors gather in failed_ and held_errno_, from which release_output()
 * chooses its message.
 */
#include "app/show/output.h"

#include <cerrno>
#include <cstring>

#include "app/result.h"

#include <charconv>
#include <cmath>

namespace tarvo::app {

Json real_json(double v) {
  // JSON has no number for these, and nlohmann::json would dump them as null.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

std::string dump_json(const Json& j, int indent) {
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string format_real(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string real_range(double max_abs) {
  return format_real(-max_abs) + " to " + format_real(max_abs);
}

namespace {

// After any leading apostrophes, a character with which a spreadsheet starts a formula.
bool reads_as_formula(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == '\'') ++i;
  if (i == s.size()) return false;
  switch (s[i]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string csv_field(std::string_view s) {
  return csv_field(s, ',');
}

std::string csv_field(std::string_view s, char delimiter) {
  std::string out;
  append_csv_field(out, s, delimiter);
  return out;
}

void append_csv_field(std::string& to, std::string_view s, char delimiter) {
  const bool guard = reads_as_formula(s);
  // One pass over the bytes, in line: the run writes three such cells a row.
  bool quote = guard;
  for (std::size_t i = 0; i < s.size() && !quote; ++i) {
    const char c = s[i];
    quote = c == delimiter || c == '"' || c == '\r' || c == '\n';
  }
  if (!quote) {
    to += s;
    return;
  }
  // A guarded cell is always quoted: the text -5 comes out as "'-5", while a"b needs no guard and
  // becomes "a""b".
  to += guard ? "\"'" : "\"";
  for (char c : s) {
    if (c == '"') to += '"';
    to += c;
  }
  to += '"';
}

std::string_view csv_unguard(std::string_view cell) {
  // '=1 loses its apostrophe, but 'abc keeps it, since csv_field() adds none before a letter.
  if (cell.size() >= 2 && cell[0] == '\'' && reads_as_formula(cell)) cell.remove_prefix(1);
  return cell;
}

std::string quote_text(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  for (char c : s) {
    // Unsigned, because a negative char would index before hex: byte 0xe9 gives 14 and 9, written
    // \xe9.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\') {
      out += c;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    }
  }
  out += '"';
  return out;
}

// Reads errno, so call it before anything else can change that.
Failure output_failure(const std::string& then) {
  if (errno == EPIPE) {
    if (then.empty()) return failure("");
    return failure("standard output was closed before the end" + then);
  }
  return failure(std::string("cannot write standard output: ") + std::strerror(errno) + then);
}

namespace {

constexpr std::size_t kHeldInMemory = 1 << 20;

}  // namespace

Output::~Output() {
  if (spool_) std::fclose(spool_);
}

void Output::hold(std::string_view s) {
  if (failed_) return;  // what is held is lost already: the command fails
  held_ += s;
  if (held_.size() < kHeldInMemory) return;
  if (!spool_) spool_ = std::tmpfile();
  if (!spool_ || std::fwrite(held_.data(), 1, held_.size(), spool_) != held_.size()) {
    held_errno_ = errno ? errno : EIO;
    failed_ = true;  // the run stops at its next loan
    held_.clear();
    return;
  }
  held_.clear();
}

bool Output::release() {
  if (!holding_) return !failed();
  // Cleared first: while it is set, the write() calls below would put the text back into held_.
  holding_ = false;
  if (failed_) return false;
  if (spool_) {
    if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) {
      held_errno_ = errno ? errno : EIO;
      failed_ = true;
    }
    char chunk[1 << 16];
    std::size_t n;
    while (!failed_ && (n = std::fread(chunk, 1, sizeof chunk, spool_)) > 0) write({chunk, n});
    if (std::ferror(spool_)) {
      held_errno_ = EIO;
      failed_ = true;
    }
    std::fclose(spool_);
    spool_ = nullptr;
  }
  // hold() moves held_ to the spool each time it reaches 1 MiB, so what remains here is newer than
  // the spooled part.
  if (!failed_) write(held_);
  held_.clear();
  held_.shrink_to_fit();
  // Later calls, fclose() among them, may have changed errno since the failure.
  if (held_errno_) errno = held_errno_;
  return !failed();
}

bool Output::flush() {
  if (std::fflush(f_) != 0) failed_ = true;
  return !failed();
}

Result<void> release_output(Output& out, const std::string& then) {
  // held_errno() tells a lost temporary file from a failed write to the output, which flush()
  // reports below.
  if (!out.release() && out.held_errno()) {
    return failure(std::string("cannot hold the output in a temporary file: ") +
                   std::strerror(out.held_errno()) + then);
  }
  if (!out.flush()) return output_failure(then);
  return {};
}

Result<void> flush_output(Output& out) {
  if (!out.flush()) return output_failure();
  return {};
}

}  // namespace tarvo::app
