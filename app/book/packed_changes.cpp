/*
 * Packs an SQLite session's changeset into a smaller form and gives it back byte for byte.
 * pack_table rewrites each table's rows as a head byte and tagged values: reals as cents or as a
 * move in cents, texts as what differs from the text before in their column. unpack_to walks the
 * same sequence in reverse, so both sides must update the column texts and the last update's masks
 * at the same points. pack_changes runs unpack_to on its own output and gives up when the bytes
 * differ.
 */
#include "app/book/packed_changes.h"

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/book/changeset_format.h"
#include "app/book/sqlite_db.h"
#include "app/book/stored_bytes.h"

namespace tarvo::app {

namespace {

constexpr char kForm = 1;
// The packed tags.
enum Tag : std::uint8_t { tNull, tInteger, tCents, tReal, tText, tBlob, tCentsMoved, tSameText };
// Indexed by the low two bits of a row's head byte, so the order is part of the stored form.
constexpr std::uint8_t kVerbs[] = {SQLITE_INSERT, SQLITE_DELETE, SQLITE_UPDATE};
// Flags above the verb's two bits: an indirect update that reuses the columns of the update before
// has the head 2 + 4 + 8 = 14.
constexpr std::uint8_t kIndirect = 4, kSameColumns = 8;

constexpr const char* kPacked = "a change set's packed changes";

using namespace changeset;

double real_of(std::uint64_t bits) {
  double d = 0;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// The cents of a real that is a whole number of them and reads back from them as the same
// double, bit for bit (not -0, which reads back as +0).
std::optional<std::int64_t> cents_of(std::uint64_t bits) {
  const double d = real_of(bits);
  // Below 9e13 the cents stay under 2^53, where a double holds each whole number exactly. Written
  // as a negation so that NaN is turned away too.
  if (!(std::fabs(d) < 9e13)) return std::nullopt;
  const auto c = static_cast<std::int64_t>(std::llround(d * 100));
  const double back = static_cast<double>(c) / 100.0;
  std::uint64_t b = 0;
  std::memcpy(&b, &back, sizeof b);
  // 12.34 gives 1234 and comes back the same; 0.125 rounds to 13 cents, comes back as 0.13 and is
  // refused.
  if (b != bits) return std::nullopt;
  return c;
}

std::uint64_t bits_of_cents(std::int64_t c) {
  // Must stay the same division as in cents_of, or a real accepted there could come back with
  // other bits.
  const double d = static_cast<double>(c) / 100.0;
  std::uint64_t b = 0;
  std::memcpy(&b, &d, sizeof b);
  return b;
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
      // A balance going from 100.00 to 87.50 is stored as -1250. Both amounts must be whole cents;
      // otherwise the new one is written in full.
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
      // The column's text starts empty, so an empty text in a table's first row takes this tag as
      // well.
      if (v.bytes == col.text) {
        out += static_cast<char>(tSameText);
        return;
      }
      // After "2026-01", the text "2026-02" is stored as 6 shared bytes and the single byte "2".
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
    // Undefined values do not get here: pack_table skips them and records the gap in the masks.
    default:  // a blob
      out += static_cast<char>(tBlob);
      put_number(out, v.bytes.size());
      out += v.bytes;
  }
}

// Unpacks a value (its text or blob viewed in the column's state or the packed bytes).
Value unpack_value(Reader& r, Column& col, const Value* old) {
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
      // A move has no meaning without an earlier amount in whole cents to count it from.
      if (!was) throw r.damaged();
      v.type = kReal;
      v.bits = bits_of_cents(*was + unzigzag(r.number()));
      break;
    }
    case tSameText:
      v.type = kText;
      // This views the column's own text, which the next text in the column overwrites, so the
      // value must be written out before then.
      v.bytes = col.text;
      break;
    case tText: {
      const std::uint64_t shared = r.number();
      if (shared > col.text.size()) throw r.damaged();
      // Cuts the column's text back to the shared start and appends the rest, leaving it as
      // pack_value left it after the same value.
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
      throw r.damaged();
  }
  return v;
}

std::uint64_t defined_mask(const std::vector<Value>& rec) {
  std::uint64_t m = 0;
  for (std::size_t c = 0; c < rec.size(); ++c) {
    // Bit c stands for column c: values in columns 1 and 3 only give 2 + 8 = 10.
    if (rec[c].type != kUndefined) m |= std::uint64_t{1} << c;
  }
  return m;
}

// Packs one table of the changeset, from its header on; false: a form it leaves as it is.
bool pack_table(Reader& r, std::string& out) {
  r.byte();  // 'T'
  const std::uint64_t ncols = r.varint();
  // At most 63 columns, so that a mask fits 64 bits and the shift by ncols that builds the full
  // mask stays defined.
  if (ncols == 0 || ncols > 63) return false;
  const std::string_view pk = r.bytes(ncols);
  std::string name;
  while (const std::uint8_t c = r.byte()) name += static_cast<char>(c);
  std::vector<Column> cols(static_cast<std::size_t>(ncols));
  std::vector<Value> before(cols.size()), after(cols.size());
  // The rows are gathered apart because their count goes before them and is known only at the end.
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
    // An insert or a delete stores no mask, and unpacking takes all its columns as present; a row
    // with a gap could not be given back.
    if ((has_before && verb != SQLITE_UPDATE && mb != all) ||
        (has_after && verb != SQLITE_UPDATE && ma != all))
      return false;
    const bool update = verb == SQLITE_UPDATE;
    // The first update of a table has no earlier masks to share and writes its own. Inserts and
    // deletes in between leave the remembered masks as they are.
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
    // All values before go ahead of all values after, and unpacking has to read them in that
    // order, since each text is stored against the last one in its column.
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

// Declared ahead for pack_changes, which checks its output with it.
void unpack_to(std::span<const std::uint8_t> packed, Sink& out);

}  // namespace

bool packed_changes(std::span<const std::uint8_t> stored) {
  // The first byte tells the two forms apart, as a changeset opens with its table mark, the letter
  // T.
  return !stored.empty() && stored[0] == kForm;
}

std::optional<std::string> pack_changes(std::span<const std::uint8_t> changeset) {
  if (changeset.empty()) return std::nullopt;
  std::string out(1, kForm);
  try {
    Reader r(changeset, "a session's changeset");
    while (!r.done()) {
      // One table that cannot be packed gives up the whole changeset; no mixed form is made.
      if (r.peek() != kTable || !pack_table(r, out)) return std::nullopt;
    }
    // Kept packed only when it gives back the session's bytes exactly.
    Sink back(changeset);
    unpack_to(std::span(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()), back);
    if (!back.same()) return std::nullopt;
  } catch (const DbError&) {
    return std::nullopt;
  }
  return out;
}

namespace {

// The changeset that packed gives back, into out. Throws DbError when packed is damaged.
void unpack_to(std::span<const std::uint8_t> packed, Sink& out) {
  Reader r(packed, kPacked);
  if (r.byte() != kForm) throw r.damaged();
  std::vector<Value> before;
  while (!r.done()) {
    const std::string_view name = r.bytes(r.number());
    const std::uint64_t ncols = r.number();
    if (ncols == 0 || ncols > 63) throw r.damaged();
    out += static_cast<char>(kTable);
    put_varint(out, ncols);
    out += r.bytes(ncols);
    out += name;
    out += '\0';
    std::vector<Column> cols(static_cast<std::size_t>(ncols));
    // update_mb and update_ma outlive the row, for later updates flagged kSameColumns; mb and ma
    // are set anew for each row.
    std::uint64_t mb = 0, ma = 0, update_mb = 0, update_ma = 0;
    bool any_update = false;
    const std::uint64_t all = (std::uint64_t{1} << ncols) - 1;
    for (std::uint64_t n = r.number(); n > 0; --n) {
      const std::uint8_t head = r.byte();
      const std::uint8_t verb = head & 3;
      // Verb 3 does not exist, and a head above 15 has bits that packing never sets.
      if (verb > 2 || head > (kIndirect | kSameColumns | 3)) throw r.damaged();
      out += static_cast<char>(kVerbs[verb]);
      out += static_cast<char>((head & kIndirect) ? 1 : 0);
      // The columns of the row before and after: an update's as given or as the update
      // before's; an insert's or a delete's all of them.
      if (verb == 2) {
        if (!(head & kSameColumns)) {
          update_mb = r.number();
          update_ma = r.number();
        } else if (!any_update) {
          throw r.damaged();
        }
        any_update = true;
        mb = update_mb;
        ma = update_ma;
      } else {
        if (head & kSameColumns) throw r.damaged();
        mb = verb == 1 ? all : 0;
        ma = verb == 0 ? all : 0;
      }
      // A mask bit past the last column would otherwise pass unnoticed, as the loops below stop at
      // the column count.
      if ((mb | ma) & ~all) throw r.damaged();
      // The row before, whose reals the row after's moves are counted from.
      before.assign(cols.size(), Value{});
      // Each column is written even when its bit is unset, because a changeset record has a place
      // for every column.
      for (std::size_t c = 0; verb != 0 && c < cols.size(); ++c) {
        if (mb >> c & 1) before[c] = unpack_value(r, cols[c], nullptr);
        write_value(out, before[c]);
      }
      for (std::size_t c = 0; verb != 1 && c < cols.size(); ++c) {
        // Only an update passes the value before. Its text may have been overwritten by now, but
        // unpack_value reads just its type and bits.
        write_value(out, ma >> c & 1 ? unpack_value(r, cols[c], verb == 2 ? &before[c] : nullptr)
                                     : Value{});
      }
    }
  }
}

}  // namespace

std::string unpack_changes(std::span<const std::uint8_t> packed) {
  std::string out;
  Sink to(out);
  unpack_to(packed, to);
  return out;
}

}  // namespace tarvo::app
