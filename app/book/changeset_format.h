// SQLite's changeset as the session extension writes it (sqlite3session.h describes the
// format), for the packed form of the change log's changes (packed_changes.h), which reads it
// and writes it back byte for byte:
//   a table: 'T', the number of its columns, a byte for each column (which are the key's), its
//   name and a zero byte; then its rows, each a verb (SQLITE_INSERT, SQLITE_DELETE,
//   SQLITE_UPDATE), a byte 1 if indirect, then the row before (a delete, an update) and the row
//   after (an insert, an update), each a value for every column: a type, then an integer's or a
//   real's 8 bytes, the most significant first, or a text's or a blob's length and its bytes.
//   An update's rows hold the key and the columns it changed, the others "undefined".
//   A number is SQLite's varint: seven bits a byte, the most significant first; a ninth byte
//   takes eight.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "app/book/stored_bytes.h"

namespace tarvo::app::changeset {

// The table header's byte and the value types.
inline constexpr std::uint8_t kTable = 'T';
inline constexpr std::uint8_t kUndefined = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4,
                              kNull = 5;

// The changeset's bytes (and the packed form's, a StoredReader's).
class Reader : public StoredReader {
 public:
  using StoredReader::StoredReader;
  std::uint64_t big_endian() {
    std::uint64_t v = 0;
    for (const char c : bytes(8)) v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t c = byte();
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
    return (v << 8) | byte();
  }
};

// Where unpacked bytes go: appended to a string, or compared with the bytes they must give.
class Sink {
 public:
  explicit Sink(std::string& to) : to_(&to) {}
  explicit Sink(std::span<const std::uint8_t> expected) : expected_(expected) {}
  Sink& operator+=(char c) { return append(std::string_view(&c, 1)); }
  Sink& operator+=(std::string_view s) { return append(s); }
  // Whether what came was the expected bytes, all of them.
  bool same() const { return same_ && at_ == expected_.size(); }

 private:
  Sink& append(std::string_view s) {
    if (s.empty()) return *this;
    if (to_) {
      *to_ += s;
    } else if (same_ && s.size() <= expected_.size() - at_ &&
               std::memcmp(expected_.data() + at_, s.data(), s.size()) == 0) {
      at_ += s.size();
    } else {
      same_ = false;
    }
    return *this;
  }
  std::string* to_ = nullptr;
  std::span<const std::uint8_t> expected_;
  std::size_t at_ = 0;
  bool same_ = true;
};

template <class Out>
inline void put_varint(Out& out, std::uint64_t v) {
  char buf[9];
  if (v >> 56) {
    buf[8] = static_cast<char>(v & 0xFF);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      buf[i] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out += std::string_view(buf, 9);
    return;
  }
  int n = 0;
  do {
    buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  } while (v != 0);
  buf[0] = static_cast<char>(buf[0] & 0x7F);
  while (n > 0) out += buf[--n];
}

template <class Out>
inline void put_big_endian(Out& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One value of a changeset's row.
struct Value {
  std::uint8_t type = kUndefined;
  std::uint64_t bits = 0;  // an integer's or a real's
  std::string_view bytes;  // a text's or a blob's
};

inline Value read_value(Reader& r) {
  Value v;
  v.type = r.byte();
  switch (v.type) {
    case kUndefined:
    case kNull:
      break;
    case kInteger:
    case kReal:
      v.bits = r.big_endian();
      break;
    case kText:
    case kBlob:
      v.bytes = r.bytes(r.varint());
      break;
    default:
      throw r.damaged();
  }
  return v;
}

template <class Out>
void write_value(Out& out, const Value& v) {
  out += static_cast<char>(v.type);
  if (v.type == kInteger || v.type == kReal) put_big_endian(out, v.bits);
  if (v.type == kText || v.type == kBlob) {
    put_varint(out, v.bytes.size());
    out += v.bytes;
  }
}

}  // namespace tarvo::app::changeset
