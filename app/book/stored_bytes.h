// The pieces of the forms tarvo keeps in the book's blobs in its own way (inserted_rows.h,
// packed_changes.h): numbers as unsigned LEB128 varints (seven bits a byte, the least
// significant first), signed ones zigzag-encoded first (0, -1, 1, -2, ... as 0, 1, 2, 3, ...),
// and a reader that checks that every read is within the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

inline void put_number(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

inline std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

inline std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Bytes read from their start. A read past their end, or a number too long, throws
// damaged(): a DbError naming what the bytes are.
class StoredReader {
 public:
  StoredReader(std::span<const std::uint8_t> b, const char* what) : b_(b), what_(what) {}
  bool done() const { return at_ == b_.size(); }
  std::uint8_t peek() const {
    need(1);
    return b_[at_];
  }
  std::uint8_t byte() {
    need(1);
    return b_[at_++];
  }
  std::string_view bytes(std::uint64_t n) {
    need(n);
    const std::string_view s(reinterpret_cast<const char*>(b_.data() + at_),
                             static_cast<std::size_t>(n));
    at_ += static_cast<std::size_t>(n);
    return s;
  }
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t c = byte();
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    throw damaged();
  }
  DbError damaged() const { return DbError(SQLITE_CORRUPT, std::string(what_) + " are damaged"); }

 private:
  void need(std::uint64_t n) const {
    if (n > b_.size() - at_) throw damaged();
  }
  std::span<const std::uint8_t> b_;
  const char* what_;
  std::size_t at_ = 0;
};

}  // namespace tarvo::app
