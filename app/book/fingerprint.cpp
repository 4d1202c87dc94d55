#include "app/book/fingerprint.h"

#include <xxhash.h>

#include <cstring>

namespace tarvo::app {

namespace {
enum Tag : char { kText = 'T', kReal = 'R', kWhole = 'I', kNull = 'N' };
}

void Fingerprint::add(std::string_view text) {
  bytes_ += kText;
  add_raw(static_cast<std::uint64_t>(text.size()));
  bytes_ += text;
}

void Fingerprint::add(double real) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &real, sizeof bits);
  bytes_ += kReal;
  add_raw(bits);
}

void Fingerprint::add(std::int64_t whole) {
  bytes_ += kWhole;
  add_raw(static_cast<std::uint64_t>(whole));
}

void Fingerprint::add_null() {
  bytes_ += kNull;
}

void Fingerprint::add_raw(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_ += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Fingerprint::add_column(const Stmt& s, int col) {
  switch (sqlite3_column_type(s.get(), col)) {
    case SQLITE_NULL:
      add_null();
      break;
    case SQLITE_INTEGER:
      add(s.integer(col));
      break;
    case SQLITE_FLOAT:
      add(s.real(col));
      break;
    default:
      add(s.text(col));
      break;
  }
}

void Fingerprint::add_columns(const Stmt& s) {
  const int n = sqlite3_column_count(s.get());
  for (int i = 0; i < n; ++i) add_column(s, i);
}

void Fingerprint::add(const Fingerprint& part) {
  bytes_ += 'F';
  add_raw(static_cast<std::uint64_t>(part.bytes_.size()));
  bytes_ += part.bytes_;
}

std::string Fingerprint::hex() const {
  const XXH128_hash_t h = XXH3_128bits(bytes_.data(), bytes_.size());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const std::uint64_t part : {h.high64, h.low64}) {
    for (int i = 15; i >= 0; --i) out += kDigits[(part >> (4 * i)) & 0xF];
  }
  return out;
}

}  // namespace tarvo::app
