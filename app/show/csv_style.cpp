/*
 * Forms CSV reals in a given style and converts finished UTF-8 text to an output encoding.
 * CsvEncoder::write() converts its whole text through encode() before handing any of it to the
 * Output. An encoder owns one iconv handle, or none for UTF-8, whose conversion state encode()
 * resets and uses, so calls on one encoder must not overlap.
 */
#include "app/show/csv_style.h"

#include <cerrno>

#include "app/show/quote_value.h"

namespace tarvo::app {

std::string csv_real(double v, const CsvStyle& style) {
  std::string s = format_real(v);
  if (!style.decimal_comma) return s;
  const std::size_t at = s.find('.');
  if (at == std::string::npos) return s;
  s[at] = ',';
  return style.delimiter == ',' ? "\"" + s + "\"" : s;
}

Failure failure_of(std::string_view command, const Failure& refusal) {
  Failure f = refusal;
  f.message = std::string(command) + ": " + f.message;
  return f;
}

namespace {

// Ignores ASCII case, hyphens and underscores: "UTF-8" and "utf_8" both become utf8. An empty name
// also counts as UTF-8.
bool is_utf8_name(const std::string& e) {
  std::string l;
  for (char c : e) {
    if (c != '-' && c != '_') l += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return l.empty() || l == "utf8";
}

}  // namespace

Result<CsvEncoder> CsvEncoder::open(const std::string& encoding) {
  if (is_utf8_name(encoding)) return CsvEncoder(kNone, "UTF-8");
  const iconv_t cd = ::iconv_open(encoding.c_str(), "UTF-8");
  if (cd == kNone) {
    return bad_input("encoding " + quote_value(encoding) + ": iconv knows no such encoding");
  }
  return CsvEncoder(cd, encoding);
}

CsvEncoder::~CsvEncoder() {
  // A moved-from encoder holds kNone, so the handle is closed once.
  if (cd_ != kNone) ::iconv_close(cd_);
}

std::optional<std::string> CsvEncoder::encode(std::string_view utf8) {
  if (cd_ == kNone) return std::string(utf8);
  ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  while (in_left > 0) {
    if (::iconv(cd_, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) {
      // A full buffer is the one error to recover from: iconv has advanced in and to past what it
      // converted, so the loop resumes there.
      if (errno != E2BIG) return std::nullopt;
      const std::size_t used = out.size() - to_left;
      out.resize(out.size() * 2);
      // The resize may move the buffer, so the write position is rebuilt from the count of bytes
      // used.
      to = out.data() + used;
      to_left = out.size() - used;
    }
  }
  // The shift sequence that ends the text, for a stateful encoding.
  if (::iconv(cd_, nullptr, nullptr, &to, &to_left) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  out.resize(out.size() - to_left);
  return out;
}

Result<void> CsvEncoder::write(Output& out, std::string_view utf8, const std::string& where) {
  const std::optional<std::string> bytes = encode(utf8);
  if (!bytes) {
    return bad_input(where + ": a character that " + encoding_ +
                     " cannot hold (the book's tarvo.encoding; utf-8 holds every character)");
  }
  out.write(*bytes);
  return {};
}

}  // namespace tarvo::app
