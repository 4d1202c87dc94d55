/*
 * Writes a call's two records as one compact value and reads them back byte for byte. Writer and
 * Reader walk the same slots in the same order, and each fills its own Figures, which must grow in
 * step: a place named by one has to mean the same number to the other. The SQL functions run the
 * reader and hand back one of the two records, packed. A change to the slots' order, the tags or
 * the moment a figure is added therefore concerns both sides.
 */
#include "app/book/call_form.h"

#include <sqlite3.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "app/book/sqlite_db.h"
#include "app/book/trace_record.h"
#include "host/byte_order.h"
#include "host/msp.h"
#include "host/tarvo_records.h"

namespace tarvo::app {

namespace {

// These numbers are stored in the values, so renumbering one would make values already written
// read as something else. Another layout needs another kForm: call_records() refuses a form it
// does not know.
constexpr std::uint8_t kForm = 1;
constexpr std::uint8_t kZero = 0, kCents = 1, kRaw = 2, kFigure = 3;
// A text's first byte is its length, or 0xF0 or 0xF1 for a reference, so lengths must stay below
// 240.
constexpr std::uint8_t kRefText = 0xF0;

// A field of a record: where it is and what it holds.
struct Slot {
  TraceFieldKind kind;
  // Here at counts bytes from the record's start. A whole number is read as 4 bytes and a real as
  // 8 whatever width says, so width has to agree with the kind.
  std::size_t at, width;
};

#define TARVO_CALL_MSP_SLOT_(rec, name, kind, off, width)          \
  {TARVO_KIND_##kind == TARVO_KIND_TEXT   ? TraceFieldKind::text   \
   : TARVO_KIND_##kind == TARVO_KIND_REAL ? TraceFieldKind::real   \
                                          : TraceFieldKind::whole, \
   off, width},
constexpr Slot kMspSlots[] = {TARVO_MSP_FIELDS(TARVO_CALL_MSP_SLOT_)};
#undef TARVO_CALL_MSP_SLOT_

const std::vector<Slot>& trace_slots() {
  static const std::vector<Slot> slots = [] {
    std::vector<Slot> out;
    std::size_t at = 0;
    for (const TraceField& f : trace_record_fields()) {
      // The offset is the sum of the widths before the field: after fields of 8 and 4 bytes, the
      // third starts at 12.
      out.push_back({f.kind, at, f.width});
      at += f.width;
    }
    return out;
  }();
  return slots;
}

// Seven bits a byte, lowest first, with the high bit set on all but the last: 300 gives 0xAC 0x02.
void put_varint(std::uint64_t v, std::vector<std::uint8_t>& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}
// Puts the sign in the lowest bit so that small negatives stay short: 0, -1, 1, -2 become 0, 1, 2,
// 3.
std::uint64_t zigzag(std::int64_t n) {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// The whole number of cents whose n / 100.0 has these very bits, if any.
std::optional<std::int64_t> cents_of(std::uint64_t bits) {
  const double v = std::bit_cast<double>(bits);
  // Written as a negated < so that a NaN is turned away too; the limit keeps v * 100 well inside
  // 64 bits for llround.
  if (!(std::fabs(v) < 1e15)) return std::nullopt;
  const auto n = static_cast<std::int64_t>(std::llround(v * 100.0));
  // Comparing bits rather than values refuses -0.0, whose n is 0 and comes back as +0.0; it also
  // refuses 0.125, which rounds to 13 and comes back as 0.13.
  if (std::bit_cast<std::uint64_t>(static_cast<double>(n) / 100.0) != bits) return std::nullopt;
  return n;
}

// The figures known so far, as bits: the row's two, then every real of the records (the MSP's
// and the trace's are 19 today). Past its room a real is kept but not named, which the writer
// and the reader agree on.
class Figures {
 public:
  explicit Figures(const CallRefs& refs) {
    add(std::bit_cast<std::uint64_t>(refs.balance));
    add(std::bit_cast<std::uint64_t>(refs.amortizado));
    // A REAL column gives back neither a NaN (SQLite keeps NULL) nor the sign of a zero: the
    // row's figure is named only when it reads back as it is.
    const auto reads_back = [](double v) { return !std::isnan(v) && !(v == 0 && std::signbit(v)); };
    reads_back_ = {reads_back(refs.balance), reads_back(refs.amortizado)};
  }
  void add(std::uint64_t bits) {
    if (n_ < bits_.size()) bits_[n_++] = bits;
  }
  // The place of bits among them; size() when it is not there.
  std::size_t find(std::uint64_t bits) const {
    // Places 0 and 1 hold the row's figures even when they may not be named, so the places after
    // them do not shift.
    for (std::size_t k = 0; k < n_; ++k) {
      if (bits_[k] == bits && (k >= 2 || keeps(k))) return k;
    }
    return n_;
  }
  std::size_t size() const { return n_; }
  std::uint64_t operator[](std::size_t k) const { return bits_[k]; }

 private:
  bool keeps(std::size_t k) const { return reads_back_[k]; }

  std::array<std::uint64_t, 64> bits_{};
  std::size_t n_ = 0;
  std::array<bool, 2> reads_back_{};
};

// The texts the row keeps, each as a field of `width` bytes would hold it.
bool is_ref_text(const std::uint8_t* p, std::size_t width, std::string_view ref) {
  if (ref.size() > width || std::memcmp(p, ref.data(), ref.size()) != 0) return false;
  for (std::size_t i = ref.size(); i < width; ++i) {
    if (p[i] != 0) return false;
  }
  return ref.empty() || ref.back() != '\0';
}

class Writer {
 public:
  Writer(const CallRefs& refs, std::vector<std::uint8_t>& out)
      : refs_(refs), out_(out), figures_(refs) {}

  void field(const Slot& s, const std::uint8_t* rec) {
    const std::uint8_t* p = rec + s.at;
    if (s.kind == TraceFieldKind::whole) return put_varint(zigzag(host::load_le_i32(p)), out_);
    if (s.kind == TraceFieldKind::text) return text(p, s.width);
    real(host::load_le64(p));
  }

 private:
  void real(std::uint64_t bits) {
    // The figure is looked up before it is added, since the reader can only name what it has
    // already read. It is added below whatever tag was written, zeros and repeats included, or
    // later places would differ from the reader's.
    const std::size_t k = figures_.find(bits);
    if (bits == 0) {
      out_.push_back(kZero);
    } else if (k < figures_.size() && k + kFigure < kRefText) {
      out_.push_back(static_cast<std::uint8_t>(kFigure + k));
    } else if (const std::optional<std::int64_t> n = cents_of(bits)) {
      out_.push_back(kCents);
      put_varint(zigzag(*n), out_);
    } else {
      out_.push_back(kRaw);
      const std::size_t at = out_.size();
      out_.resize(at + 8);
      host::store_le64(out_.data() + at, bits);
    }
    figures_.add(bits);
  }

  void text(const std::uint8_t* p, std::size_t width) {
    if (is_ref_text(p, width, refs_.loan)) return out_.push_back(kRefText);
    if (is_ref_text(p, width, refs_.employee)) return out_.push_back(kRefText + 1);
    // Only trailing NUL bytes are dropped; one inside the text is counted and kept, so the field
    // comes back exactly.
    std::size_t n = width;
    while (n > 0 && p[n - 1] == 0) --n;
    out_.push_back(static_cast<std::uint8_t>(n));
    out_.insert(out_.end(), p, p + n);
  }

  // Held by reference: the refs, and the texts they view, must outlive the writer.
  const CallRefs& refs_;
  std::vector<std::uint8_t>& out_;
  Figures figures_;
};

class Reader {
 public:
  Reader(std::span<const std::uint8_t> in, const CallRefs& refs)
      : in_(in), refs_(refs), figures_(refs) {}

  bool byte(std::uint8_t& b) {
    if (at_ >= in_.size()) return false;
    b = in_[at_++];
    return true;
  }
  bool done() const { return at_ == in_.size(); }

  // The bytes outside the fields: runs of pack_zeros until the record is full.
  bool packed(std::vector<std::uint8_t>& rec, std::size_t size) {
    rec.clear();
    while (rec.size() < size) {
      std::uint8_t c = 0;
      if (!byte(c)) return false;
      // A control byte from 128 up stands for c - 127 zeros, one below it for c + 1 bytes that
      // follow as they are: 255 is 128 zeros, 4 is five plain bytes.
      const std::size_t n = c >= 128 ? c - 127u : c + 1u;
      if (rec.size() + n > size) return false;
      if (c >= 128) {
        rec.resize(rec.size() + n, 0);
      } else {
        if (at_ + n > in_.size()) return false;
        rec.insert(rec.end(), in_.begin() + static_cast<std::ptrdiff_t>(at_),
                   in_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
      }
    }
    return true;
  }

  bool field(const Slot& s, std::uint8_t* rec) {
    std::uint8_t* p = rec + s.at;
    if (s.kind == TraceFieldKind::whole) {
      std::uint64_t v = 0;
      if (!varint(v)) return false;
      const std::int64_t n = unzigzag(v);
      // A varint can carry 64 bits, so a number too large for the 4-byte field is refused rather
      // than cut.
      if (n < INT32_MIN || n > INT32_MAX) return false;
      host::store_le_i32(p, static_cast<std::int32_t>(n));
      return true;
    }
    if (s.kind == TraceFieldKind::text) return text(p, s.width);
    return real(p);
  }

 private:
  bool varint(std::uint64_t& v) {
    v = 0;
    // Shifts 0 to 63 allow ten bytes; a tenth that still has its high bit set ends the read as a
    // failure.
    for (int shift = 0; shift < 64; shift += 7) {
      std::uint8_t b = 0;
      if (!byte(b)) return false;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (b < 0x80) return true;
    }
    return false;
  }

  bool real(std::uint8_t* p) {
    std::uint8_t tag = 0;
    if (!byte(tag)) return false;
    std::uint64_t bits = 0;
    if (tag == kCents) {
      std::uint64_t v = 0;
      if (!varint(v)) return false;
      bits = std::bit_cast<std::uint64_t>(static_cast<double>(unzigzag(v)) / 100.0);
    } else if (tag == kRaw) {
      if (at_ + 8 > in_.size()) return false;
      bits = host::load_le64(in_.data() + at_);
      at_ += 8;
    } else if (tag >= kFigure) {
      const std::size_t k = tag - std::size_t{kFigure};
      // Only a figure already read can be named, which rules out a tag pointing at itself or
      // ahead.
      if (k >= figures_.size()) return false;
      bits = figures_[k];
    }
    host::store_le64(p, bits);
    figures_.add(bits);
    return true;
  }

  bool text(std::uint8_t* p, std::size_t width) {
    std::uint8_t n = 0;
    if (!byte(n)) return false;
    // Clearing the whole field first supplies the NUL bytes that the writer left out.
    std::memset(p, 0, width);
    if (n == kRefText || n == kRefText + 1) {
      const std::string_view ref = n == kRefText ? refs_.loan : refs_.employee;
      if (ref.size() > width) return false;
      std::memcpy(p, ref.data(), ref.size());
      return true;
    }
    if (n > width || at_ + n > in_.size()) return false;
    std::memcpy(p, in_.data() + at_, n);
    at_ += n;
    return true;
  }

  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
  const CallRefs& refs_;
  Figures figures_;
};

}  // namespace

void call_value_into(std::span<const std::uint8_t> msp, std::span<const std::uint8_t> trace,
                     const CallRefs& refs, std::vector<std::uint8_t>& out) {
  out.clear();
  out.push_back(kForm);
  Writer w(refs, out);
  for (const Slot& s : kMspSlots) w.field(s, msp.data());
  // What the MSP holds outside its fields: zeros as the host fills it, kept all the same.
  std::uint8_t rest[host::msp::kSize];
  std::memcpy(rest, msp.data(), sizeof rest);
  for (const Slot& s : kMspSlots) std::memset(rest + s.at, 0, s.width);
  static const std::uint8_t kNone[host::msp::kSize] = {};
  // The packed form of an all-zero rest is made once and copied from then on.
  static const std::vector<std::uint8_t> kNonePacked = pack_zeros(kNone);
  if (std::memcmp(rest, kNone, sizeof rest) == 0) {
    out.insert(out.end(), kNonePacked.begin(), kNonePacked.end());
  } else {
    pack_zeros_append(rest, out);
  }
  for (const Slot& s : trace_slots()) w.field(s, trace.data());
}

std::optional<CallRecords> call_records(std::span<const std::uint8_t> value, const CallRefs& refs) {
  Reader r(value, refs);
  std::uint8_t form = 0;
  if (!r.byte(form) || form != kForm) return std::nullopt;
  CallRecords out;
  // The MSP's fields come before the bytes outside them: read them aside, then lay them in.
  std::uint8_t fields[host::msp::kSize] = {};
  for (const Slot& s : kMspSlots) {
    if (!r.field(s, fields)) return std::nullopt;
  }
  if (!r.packed(out.msp, host::msp::kSize)) return std::nullopt;
  // The packed bytes fill the whole record, the fields' places included, so the fields go in only
  // after them.
  for (const Slot& s : kMspSlots) std::memcpy(out.msp.data() + s.at, fields + s.at, s.width);
  out.trace.assign(trace_record_size(), 0);
  for (const Slot& s : trace_slots()) {
    if (!r.field(s, out.trace.data())) return std::nullopt;
  }
  if (!r.done()) return std::nullopt;
  return out;
}

namespace {

std::string_view text_arg(sqlite3_value* v) {
  // The text is asked for first because that may convert the value; sqlite3_value_bytes() then
  // counts the converted UTF-8. A NULL argument gives an empty view.
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

template <bool kTrace>
void sql_call_record(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_BLOB) return sqlite3_result_null(ctx);
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(argv[0]));
  const std::span<const std::uint8_t> value(p,
                                            static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
  const CallRefs refs{sqlite3_value_double(argv[1]), sqlite3_value_double(argv[2]),
                      text_arg(argv[3]), text_arg(argv[4])};
  const std::optional<CallRecords> r = call_records(value, refs);
  if (!r) return sqlite3_result_null(ctx);
  const std::vector<std::uint8_t> packed = pack_zeros(kTrace ? r->trace : r->msp);
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since packed is gone on return.
  sqlite3_result_blob(ctx, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
}

}  // namespace

void add_call_functions(sqlite3* db) {
  for (const auto& [name, call] : {std::pair{"tarvo_call_msp", &sql_call_record<false>},
                                   std::pair{"tarvo_call_trace", &sql_call_record<true>}}) {
    // The callback reads argv[0] to argv[4] without looking at the count, so the 5 here must match
    // it.
    const int rc = sqlite3_create_function_v2(
        db, name, 5, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, call, nullptr,
        nullptr, nullptr);
    if (rc != SQLITE_OK) throw DbError(rc, std::string("cannot make SQL function ") + name);
  }
}

}  // namespace tarvo::app
