// Fields of the host's fixed-layout records, and a view that reads and writes them in place.
//
// A record is a packed byte buffer owned by the host. Each field is named by a descriptor
// that fixes its offset and width; the view loads and stores exactly those bytes and never
// any other. Reals are 8-byte little-endian binary64, longs 4-byte little-endian two's
// complement, stored dates 4 bytes (day, month, 2-byte little-endian year; four zero bytes
// mean no date), texts NUL-terminated within a field whose size counts the NUL.
//
//   RecordView msp(buffer);
//   msp.set(msp::Prestamo, "PR-000123");   // 9 bytes, a NUL, the rest of the field zeroed
//   double amount = msp.get(msp::Monto);
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "host/byte_order.h"

namespace tarvo::host {

struct TextField {
  std::size_t offset;
  std::size_t size;  // counts the terminating NUL: the field holds size - 1 characters
};
struct RealField {
  std::size_t offset;
  static constexpr std::size_t size = 8;
};
struct LongField {
  std::size_t offset;
  static constexpr std::size_t size = 4;
};
struct DateField {
  std::size_t offset;
  static constexpr std::size_t size = 4;
};

// The raw bytes of a stored date.
struct StoredDate {
  std::uint8_t day = 0;
  std::uint8_t month = 0;
  std::uint16_t year = 0;
  bool empty() const { return day == 0 && month == 0 && year == 0; }
  friend bool operator==(const StoredDate&, const StoredDate&) = default;
};

// Read-only view; the buffer must be at least as large as the record it is a view of.
class ConstRecordView {
 public:
  explicit ConstRecordView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  double get(RealField f) const { return load_le_f64(at(f.offset)); }
  std::int32_t get(LongField f) const { return load_le_i32(at(f.offset)); }
  StoredDate get(DateField f) const {
    const std::uint8_t* p = at(f.offset);
    return {p[0], p[1], load_le16(p + 2)};
  }
  // The text up to its NUL, or the whole field when the host left no NUL in it. Fields are
  // short and read on every schedule entry: the search runs inline, eight bytes at a time
  // while a whole word lies inside the field, then byte by byte, never past the field.
  std::string_view get(TextField f) const {
    const std::uint8_t* p = at(f.offset);
    const char* text = reinterpret_cast<const char*>(p);
    std::size_t n = 0;
    for (; n + 8 <= f.size; n += 8) {
      // A byte's high bit survives in z only where the byte is 0, or above a byte that is 0
      // (a borrow), so the lowest one marks the first NUL of the word.
      const std::uint64_t w = load_le64(p + n);
      const std::uint64_t z = (w - 0x0101010101010101u) & ~w & 0x8080808080808080u;
      if (z) return {text, n + static_cast<std::size_t>(std::countr_zero(z)) / 8};
    }
    while (n < f.size && p[n] != 0) ++n;
    return {text, n};
  }

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 protected:
  const std::uint8_t* at(std::size_t offset) const { return bytes_.data() + offset; }
  std::span<const std::uint8_t> bytes_;
};

class RecordView : public ConstRecordView {
 public:
  explicit RecordView(std::span<std::uint8_t> bytes) : ConstRecordView(bytes), mut_(bytes) {}

  using ConstRecordView::get;

  void set(RealField f, double v) const { store_le_f64(mut(f.offset), v); }
  void set(LongField f, std::int32_t v) const { store_le_i32(mut(f.offset), v); }
  void set(DateField f, StoredDate d) const {
    std::uint8_t* p = mut(f.offset);
    p[0] = d.day;
    p[1] = d.month;
    store_le16(p + 2, d.year);
  }
  // Keeps the first size - 1 characters, then a NUL; the rest of the field is zeroed so that
  // the field's bytes depend only on the text.
  void set(TextField f, std::string_view text) const {
    std::uint8_t* p = mut(f.offset);
    const std::size_t n = std::min(text.size(), f.size - 1);
    if (n) std::memcpy(p, text.data(), n);
    std::memset(p + n, 0, f.size - n);
  }

  std::span<std::uint8_t> mutable_bytes() const { return mut_; }

 private:
  std::uint8_t* mut(std::size_t offset) const { return mut_.data() + offset; }
  std::span<std::uint8_t> mut_;
};

}  // namespace tarvo::host
