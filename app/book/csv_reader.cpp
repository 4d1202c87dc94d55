#include "app/book/csv_reader.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace tarvo::app {

namespace {

// The first byte at which s is not valid UTF-8 (npos when it all is): overlong forms,
// surrogates and code points past U+10FFFF are not valid.
std::size_t invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

}  // namespace

// The fields' strings are kept from one record to the next, so that reading a file allocates
// only for a field longer than any before it.
bool CsvReader::next(std::vector<Field>& fields, std::size_t& record_line) {
  col_ = 0;
  // Skip empty lines.
  for (;;) {
    const int c = peek();
    if (c < 0) {
      fields.clear();
      return false;
    }
    if (c == '\n') {
      ++pos_;
      ++line_;
    } else if (c == '\r' && peek(1) == '\n') {
      pos_ += 2;
      ++line_;
    } else {
      break;
    }
  }
  record_line = line_;
  std::size_t n = 0;
  for (;;) {
    if (n == fields.size()) fields.emplace_back();
    Field& f = fields[n++];
    f.value.clear();
    f.line = line_;
    f.quoted = false;
    col_ = n;
    if (peek() == '"') {
      quoted_field(f);
    } else {
      unquoted_field(f);
    }
    check_utf8(f);
    const int end = peek();
    if (end < 0) break;
    if (end == delim_) {
      ++pos_;
      continue;
    }
    // End of line: LF or CRLF.
    pos_ += end == '\r' ? 2 : 1;
    ++line_;
    break;
  }
  fields.resize(n);
  return true;
}

void CsvReader::quoted_field(Field& f) {
  f.quoted = true;
  ++pos_;
  for (;;) {
    const int ch = peek();
    if (ch < 0) throw CsvError{f.line, col_, "quoted field is not closed"};
    ++pos_;
    if (ch == '"') {
      if (peek() == '"') {
        f.value += '"';
        ++pos_;
        continue;
      }
      break;
    }
    if (ch == '\n') ++line_;
    f.value += static_cast<char>(ch);
  }
  const int after = peek();
  if (after >= 0 && after != delim_ && after != '\n' && !(after == '\r' && peek(1) == '\n')) {
    throw CsvError{line_, col_, "text after the closing quote of a quoted field"};
  }
}

// An unquoted field runs to the delimiter or the end of the line; the bytes of the buffer up
// to the first byte that needs a look of its own are taken together.
void CsvReader::unquoted_field(Field& f) {
  for (int ch = peek(); ch >= 0 && ch != delim_ && ch != '\n'; ch = peek()) {
    if (ch == '\r') {
      if (peek(1) == '\n') break;
      throw CsvError{line_, col_, "carriage return inside an unquoted field"};
    }
    if (ch == '"') throw CsvError{line_, col_, "quote inside an unquoted field"};
    std::size_t k = pos_ + 1;
    while (k < end_) {
      const char c = buf_[k];
      if (c == delim_ || c == '\n' || c == '\r' || c == '"') break;
      ++k;
    }
    f.value.append(buf_.data() + pos_, k - pos_);
    pos_ = k;
  }
}

// Text that is not UTF-8 would reach every output as U+FFFD: two names would print alike.
void CsvReader::check_utf8(const Field& f) const {
  const std::size_t bad = invalid_utf8(f.value);
  if (bad == std::string::npos) return;
  const std::string_view before = std::string_view(f.value).substr(0, bad);
  std::size_t line = f.line, chars = 1;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') {
      ++line;
      chars = 1;
    } else if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) {
      ++chars;
    }
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(f.value[bad]));
  throw CsvError{line, col_,
                 std::string("not valid UTF-8: byte ") + hex + " at character " +
                     std::to_string(chars) +
                     " of the field (a file in another encoding: --encoding, e.g. latin1 or "
                     "cp1252)"};
}

char CsvReader::detect_delimiter() {
  std::size_t comma = 0, semicolon = 0, tab = 0;
  bool quoted = false;
  for (std::size_t k = 0;; ++k) {
    const int c = peek(k);
    if (c < 0 || (c == '\n' && !quoted) || pos_ + k + 1 >= buf_.size()) break;
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    comma += c == ',';
    semicolon += c == ';';
    tab += c == '\t';
  }
  if (semicolon > comma && semicolon >= tab) return ';';
  if (tab > comma && tab > semicolon) return '\t';
  return ',';
}

bool CsvReader::ensure(std::size_t n) {
  while (end_ - pos_ < n) {
    if (at_end_) return false;
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    std::size_t got = 0;
    try {
      got = src_.read(buf_.data() + end_, buf_.size() - end_);
    } catch (const SourceError& e) {
      throw CsvError{line_, col_, e.what()};
    }
    if (got == 0) at_end_ = true;
    end_ += got;
  }
  return true;
}

}  // namespace tarvo::app
