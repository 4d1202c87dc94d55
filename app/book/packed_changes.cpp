#include "app/book/packed_changes.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

namespace {

constexpr char kForm = 1;
// The changeset's verbs and value types (sqlite3session.h describes the format).
constexpr std::uint8_t kTable = 'T';
constexpr std::uint8_t kUndefined = 0, kInteger = 1, kReal = 2, kText = 3, kBlob = 4, kNull = 5;
// The packed tags.
enum Tag : std::uint8_t { tNull, tInteger, tCents, tReal, tText, tBlob, tCentsMoved, tSameText };
constexpr std::uint8_t kVerbs[] = {SQLITE_INSERT, SQLITE_DELETE, SQLITE_UPDATE};
constexpr std::uint8_t kIndirect = 4, kSameColumns = 8;

DbError damaged() {
  return DbError(SQLITE_CORRUPT, "a change set's packed changes are damaged");
}

// Bytes read from their start; every read checks that they are there. `fail` is what a read
// past the end throws.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> b, bool packed) : b_(b), packed_(packed) {}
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
  std::uint64_t big_endian() {
    std::uint64_t v = 0;
    for (const char c : bytes(8)) v = (v << 8) | static_cast<std::uint8_t>(c);
    return v;
  }
  // An unsigned LEB128 varint (the packed form's).
  std::uint64_t number() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const std::uint8_t c = byte();
      v |= static_cast<std::uint64_t>(c & 0x7F) << shift;
      if (!(c & 0x80)) return v;
    }
    throw damaged();
  }
  // SQLite's varint (the changeset's): seven bits a byte, the most significant first; a ninth
  // byte takes eight.
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
      const std::uint8_t c = byte();
      v = (v << 7) | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
    return (v << 8) | byte();
  }

 private:
  void need(std::uint64_t n) const {
    if (n > b_.size() - at_) throw packed_ ? damaged() : DbError(SQLITE_CORRUPT, "a changeset");
  }
  std::span<const std::uint8_t> b_;
  bool packed_;
  std::size_t at_ = 0;
};

void put_number(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

void put_varint(std::string& out, std::uint64_t v) {
  char buf[9];
  if (v >> 56) {
    buf[8] = static_cast<char>(v & 0xFF);
    v >>= 8;
    for (int i = 7; i >= 0; --i) {
      buf[i] = static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out.append(buf, 9);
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

void put_big_endian(std::string& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ (v < 0 ? ~std::uint64_t{0} : 0);
}

std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

double real_of(std::uint64_t bits) {
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The cents of a real that is a whole number of them and reads back from them as the same
// double, bit for bit (not -0, which reads back as +0).
std::optional<std::int64_t> cents_of(std::uint64_t bits) {
  const double d = real_of(bits);
  if (!(std::fabs(d) < 9e13)) return std::nullopt;
  const auto c = static_cast<std::int64_t>(std::llround(d * 100));
  const double back = static_cast<double>(c) / 100.0;
  std::uint64_t b = 0;
  std::memcpy(&b, &back, sizeof b);
  if (b != bits) return std::nullopt;
  return c;
}

std::uint64_t bits_of_cents(std::int64_t c) {
  const double d = static_cast<double>(c) / 100.0;
  std::uint64_t b = 0;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// One value of a changeset's row.
struct Value {
  std::uint8_t type = kUndefined;
  std::uint64_t bits = 0;  // an integer's or a real's
  std::string_view bytes;  // a text's or a blob's
};

Value read_value(Reader& r) {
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
      throw DbError(SQLITE_CORRUPT, "a changeset's value");
  }
  return v;
}

void write_value(std::string& out, const Value& v) {
  out += static_cast<char>(v.type);
  if (v.type == kInteger || v.type == kReal) put_big_endian(out, v.bits);
  if (v.type == kText || v.type == kBlob) {
    put_varint(out, v.bytes.size());
    out += v.bytes;
  }
}

// What a table's rows carry from row to row, packing and unpacking alike.
struct Column {
  std::string text;  // the text before in the column
};

// Packs v, a value of column col (old: the real before of an update's column, when it had one).
void pack_value(std::string& out, const Value& v, Column& col, const Value* old) {
  switch (v.type) {
    case kNull:
      out += static_cast<char>(tNull);
      return;
    case kInteger:
      out += static_cast<char>(tInteger);
      put_number(out, zigzag(static_cast<std::int64_t>(v.bits)));
      return;
    case kReal: {
      const std::optional<std::int64_t> c = cents_of(v.bits);
      const std::optional<std::int64_t> was =
          old && old->type == kReal ? cents_of(old->bits) : std::nullopt;
      if (c && was) {
        out += static_cast<char>(tCentsMoved);
        put_number(out, zigzag(*c - *was));
      } else if (c) {
        out += static_cast<char>(tCents);
        put_number(out, zigzag(*c));
      } else {
        out += static_cast<char>(tReal);
        put_big_endian(out, v.bits);
      }
      return;
    }
    case kText: {
      if (v.bytes == col.text) {
        out += static_cast<char>(tSameText);
        return;
      }
      std::size_t shared = 0;
      while (shared < col.text.size() && shared < v.bytes.size() &&
             col.text[shared] == v.bytes[shared]) {
        ++shared;
      }
      out += static_cast<char>(tText);
      put_number(out, shared);
      put_number(out, v.bytes.size() - shared);
      out += v.bytes.substr(shared);
      col.text.assign(v.bytes);
      return;
    }
    default:  // a blob
      out += static_cast<char>(tBlob);
      put_number(out, v.bytes.size());
      out += v.bytes;
  }
}

// Unpacks a value into the changeset's form.
void unpack_value(Reader& r, std::string& out, Column& col, const Value* old) {
  Value v;
  switch (r.byte()) {
    case tNull:
      v.type = kNull;
      break;
    case tInteger:
      v.type = kInteger;
      v.bits = static_cast<std::uint64_t>(unzigzag(r.number()));
      break;
    case tCents:
      v.type = kReal;
      v.bits = bits_of_cents(unzigzag(r.number()));
      break;
    case tReal:
      v.type = kReal;
      v.bits = r.big_endian();
      break;
    case tCentsMoved: {
      const std::optional<std::int64_t> was =
          old && old->type == kReal ? cents_of(old->bits) : std::nullopt;
      if (!was) throw damaged();
      v.type = kReal;
      v.bits = bits_of_cents(*was + unzigzag(r.number()));
      break;
    }
    case tSameText:
      v.type = kText;
      v.bytes = col.text;
      break;
    case tText: {
      const std::uint64_t shared = r.number();
      if (shared > col.text.size()) throw damaged();
      col.text.resize(static_cast<std::size_t>(shared));
      col.text += r.bytes(r.number());
      v.type = kText;
      v.bytes = col.text;
      break;
    }
    case tBlob:
      v.type = kBlob;
      v.bytes = r.bytes(r.number());
      break;
    default:
      throw damaged();
  }
  write_value(out, v);
}

std::uint64_t defined_mask(const std::vector<Value>& rec) {
  std::uint64_t m = 0;
  for (std::size_t c = 0; c < rec.size(); ++c) {
    if (rec[c].type != kUndefined) m |= std::uint64_t{1} << c;
  }
  return m;
}

// Packs one table of the changeset, from its header on; false: a form it leaves as it is.
bool pack_table(Reader& r, std::string& out) {
  r.byte();  // 'T'
  const std::uint64_t ncols = r.varint();
  if (ncols == 0 || ncols > 63) return false;
  const std::string_view pk = r.bytes(ncols);
  std::string name;
  while (const std::uint8_t c = r.byte()) name += static_cast<char>(c);
  std::vector<Column> cols(static_cast<std::size_t>(ncols));
  std::vector<Value> before(cols.size()), after(cols.size());
  std::string rows;
  std::uint64_t count = 0, last_before = 0, last_after = 0;
  bool any_update = false;
  while (!r.done() && r.peek() != kTable) {
    const std::uint8_t verb = r.byte(), indirect = r.byte();
    if (indirect > 1) return false;
    std::uint8_t head = indirect ? kIndirect : 0;
    const bool has_before = verb != SQLITE_INSERT, has_after = verb != SQLITE_DELETE;
    if (verb != SQLITE_INSERT && verb != SQLITE_DELETE && verb != SQLITE_UPDATE) return false;
    head |= verb == SQLITE_INSERT ? 0 : verb == SQLITE_DELETE ? 1 : 2;
    if (has_before)
      for (Value& v : before) v = read_value(r);
    if (has_after)
      for (Value& v : after) v = read_value(r);
    const std::uint64_t mb = has_before ? defined_mask(before) : 0;
    const std::uint64_t ma = has_after ? defined_mask(after) : 0;
    const std::uint64_t all = (std::uint64_t{1} << ncols) - 1;
    if ((has_before && verb != SQLITE_UPDATE && mb != all) ||
        (has_after && verb != SQLITE_UPDATE && ma != all))
      return false;
    const bool update = verb == SQLITE_UPDATE;
    const bool same = update && any_update && mb == last_before && ma == last_after;
    rows += static_cast<char>(head | (same ? kSameColumns : 0));
    if (update && !same) {
      put_number(rows, mb);
      put_number(rows, ma);
    }
    if (update) {
      any_update = true;
      last_before = mb;
      last_after = ma;
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (has_before && before[c].type != kUndefined) pack_value(rows, before[c], cols[c], nullptr);
    }
    for (std::size_t c = 0; c < cols.size(); ++c) {
      if (has_after && after[c].type != kUndefined)
        pack_value(rows, after[c], cols[c], update ? &before[c] : nullptr);
    }
    ++count;
  }
  put_number(out, name.size());
  out += name;
  put_number(out, ncols);
  out += pk;
  put_number(out, count);
  out += rows;
  return true;
}

}  // namespace

bool packed_changes(std::span<const std::uint8_t> stored) {
  return !stored.empty() && stored[0] == kForm;
}

std::optional<std::string> pack_changes(std::span<const std::uint8_t> changeset) {
  std::string out(1, kForm);
  try {
    Reader r(changeset, false);
    while (!r.done()) {
      if (r.peek() != kTable || !pack_table(r, out)) return std::nullopt;
    }
    // Kept packed only when it gives back the session's bytes exactly.
    const std::string back =
        unpack_changes(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
    if (back.size() != changeset.size() ||
        std::memcmp(back.data(), changeset.data(), back.size()) != 0)
      return std::nullopt;
  } catch (const DbError&) {
    return std::nullopt;
  }
  return out;
}

std::string unpack_changes(std::span<const std::uint8_t> packed) {
  Reader r(packed, true);
  if (r.byte() != kForm) throw damaged();
  std::string out;
  std::vector<Value> before;
  std::string before_out;
  while (!r.done()) {
    const std::string_view name = r.bytes(r.number());
    const std::uint64_t ncols = r.number();
    if (ncols == 0 || ncols > 63) throw damaged();
    out += static_cast<char>(kTable);
    put_varint(out, ncols);
    out += r.bytes(ncols);
    out += name;
    out += '\0';
    std::vector<Column> cols(static_cast<std::size_t>(ncols));
    std::uint64_t mb = 0, ma = 0;
    bool any_update = false;
    const std::uint64_t all = (std::uint64_t{1} << ncols) - 1;
    for (std::uint64_t n = r.number(); n > 0; --n) {
      const std::uint8_t head = r.byte();
      const std::uint8_t verb = head & 3;
      if (verb > 2 || head > (kIndirect | kSameColumns | 3)) throw damaged();
      out += static_cast<char>(kVerbs[verb]);
      out += static_cast<char>((head & kIndirect) ? 1 : 0);
      if (verb == 2) {
        if (!(head & kSameColumns)) {
          mb = r.number();
          ma = r.number();
        } else if (!any_update) {
          throw damaged();
        }
        any_update = true;
      } else {
        if (head & kSameColumns) throw damaged();
        mb = verb == 1 ? all : 0;
        ma = verb == 0 ? all : 0;
      }
      if ((mb | ma) & ~all) throw damaged();
      // The row before, whose reals the row after's moves are counted from.
      before.assign(cols.size(), Value{});
      before_out.clear();
      if (verb != 0) {
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (!(mb >> c & 1)) {
            before_out += static_cast<char>(kUndefined);
            continue;
          }
          const std::size_t at = before_out.size();
          unpack_value(r, before_out, cols[c], nullptr);
          if (before_out[at] == kReal) {
            before[c].type = kReal;
            Reader v(
                std::span(reinterpret_cast<const std::uint8_t*>(before_out.data()) + at + 1, 8),
                true);
            before[c].bits = v.big_endian();
          }
        }
        out += before_out;
      }
      if (verb != 1) {
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (!(ma >> c & 1)) {
            out += static_cast<char>(kUndefined);
            continue;
          }
          unpack_value(r, out, cols[c], verb == 2 ? &before[c] : nullptr);
        }
      }
    }
  }
  return out;
}

}  // namespace tarvo::app
