/*
 * Turns a loan's trace into a fixed little-endian record and back, packs runs of zero bytes, and
 * gives SQL the same conversions. The table kFields drives the record: writer, reader, size and
 * field lookup all walk it, so they agree on order and widths. A trace goes from the struct to the
 * flat record to the packed bytes, and returns by the reverse path; a trace kept as JSON is first
 * read into the struct. Dates and digests take a separate path, from text to a number or bytes.
 * add_trace_functions has to run on a connection before its SQL can call any of this.
 */
#include "app/book/trace_record.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/book/book.h"
#include "app/book/loan_inputs.h"
#include "app/book/sqlite_db.h"
#include "app/book/tables.h"
#include "calc/day_number.h"
#include "host/byte_order.h"

namespace tarvo::app {

std::vector<std::uint8_t> pack_zeros(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  pack_zeros_into(bytes, out);
  return out;
}

void pack_zeros_into(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  out.clear();
  // Half the input is a guess for mostly zero records, not a limit: bytes without zero runs need
  // their own size plus one byte for each 128 begun, and out then grows.
  out.reserve(bytes.size() / 2 + 8);
  pack_zeros_append(bytes, out);
}

// Greedy, one run per turn of the loop, and empty input adds nothing. Input must not lie inside
// out, which may move as it grows. 41 00 42 stays one literal run, 02 41 00 42.
void pack_zeros_append(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    std::size_t j = i;
    if (bytes[i] == 0) {
      while (j < n && bytes[j] == 0 && j - i < 128) ++j;
      // A run of 1 to 128 zeros becomes 128 to 255, which keeps the top bit as the mark of a zero
      // run.
      out.push_back(static_cast<std::uint8_t>(127 + (j - i)));
    } else {
      // A lone zero byte stays inside a literal run: it costs one byte there, two apart.
      while (j < n && j - i < 128 && !(bytes[j] == 0 && (j + 1 == n || bytes[j + 1] == 0))) ++j;
      // The run is never empty, because its first byte is not zero and the loop passes it. Lengths
      // 1 to 128 are written as 0 to 127.
      out.push_back(static_cast<std::uint8_t>(j - i - 1));
      out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i),
                 bytes.begin() + static_cast<std::ptrdiff_t>(j));
    }
    i = j;
  }
}

// Each run is checked against size before it is added, so a damaged record cannot make the output
// grow past what the caller expects. FF C7 with size 200 gives 128 and then 72 zeros; with size
// 199 the second run is refused.
std::optional<std::vector<std::uint8_t>> unpack_zeros(std::span<const std::uint8_t> packed,
                                                      std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  std::size_t i = 0;
  while (i < packed.size()) {
    const std::uint8_t c = packed[i++];
    if (c >= 128) {
      const std::size_t zeros = c - 127u;
      if (out.size() + zeros > size) return std::nullopt;
      out.resize(out.size() + zeros, 0);
    } else {
      const std::size_t k = c + 1u;
      // The first half refuses a record cut off inside a literal run, before its bytes are copied.
      if (i + k > packed.size() || out.size() + k > size) return std::nullopt;
      out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                 packed.begin() + static_cast<std::ptrdiff_t>(i + k));
      i += k;
    }
  }
  // Runs that end early are refused too, so a shorter record does not pass as one with its last
  // fields zero.
  if (out.size() != size) return std::nullopt;
  return out;
}

std::vector<std::uint8_t> stored_record(std::span<const std::uint8_t> packed, std::size_t size,
                                        std::string_view what) {
  std::optional<std::vector<std::uint8_t>> r = unpack_zeros(packed, size);
  // Inside guard_book this becomes bad input, with the book's name put before the message.
  if (!r) throw BadValue{std::string(what) + " cannot be read"};
  return std::move(*r);
}

namespace {

// The fields of the trace in record order, as (name, kind, offset in the struct, width in the
// record), from the trace's own lists.
enum class Kind { whole, real, text };
struct Field {
  std::string_view name;
  Kind kind;
  std::size_t member, width;
};

// Each macro turns one entry of the trace's lists into a row of kFields. The name in the row is
// the one that the JSON reader and tarvo_trace_field look for.
#define TARVO_REC_WHOLE_(c_name, Name) {#Name, Kind::whole, offsetof(tarvo_trace, c_name), 4},
#define TARVO_REC_REAL_(c_name, Name) {#Name, Kind::real, offsetof(tarvo_trace, c_name), 8},
#define TARVO_REC_TEXT_(c_name, Name, chars, initial) \
  {#Name, Kind::text, offsetof(tarvo_trace, c_name), chars},
// The order here is the stored format. Swapping two fields of equal width would leave the size the
// same, and old records would then be read into the wrong fields with no error.
constexpr Field kFields[] = {
    TARVO_TRACE_WORK(TARVO_REC_WHOLE_, TARVO_REC_REAL_, TARVO_REC_TEXT_)
        TARVO_TRACE_LOCALS(TARVO_REC_WHOLE_, TARVO_REC_REAL_, TARVO_REC_TEXT_)};
#undef TARVO_REC_WHOLE_
#undef TARVO_REC_REAL_
#undef TARVO_REC_TEXT_

constexpr std::size_t kRecordSize = [] {
  std::size_t n = 0;
  for (const Field& f : kFields) n += f.width;
  return n;
}();

}  // namespace

std::size_t trace_record_size() {
  return kRecordSize;
}

std::span<const TraceField> trace_record_fields() {
  // Worked out at compile time and static, so the span returned stays valid after the call.
  static constexpr auto kLayout = [] {
    std::array<TraceField, std::size(kFields)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      const Kind k = kFields[i].kind;
      out[i] = {k == Kind::whole  ? TraceFieldKind::whole
                : k == Kind::real ? TraceFieldKind::real
                                  : TraceFieldKind::text,
                kFields[i].width};
    }
    return out;
  }();
  return kLayout;
}

std::vector<std::uint8_t> trace_record(const tarvo_trace& t) {
  std::uint8_t rec[kRecordSize];
  trace_record_into(t, rec);
  return pack_zeros(rec);
}

// out must have room for trace_record_size() bytes; the length is not checked here.
void trace_record_into(const tarvo_trace& t, std::span<std::uint8_t> out) {
  std::uint8_t* rec = out.data();
  // Clearing first supplies the NUL bytes after a short text, so equal traces give equal records
  // whatever the struct holds after a text's end.
  std::memset(rec, 0, kRecordSize);
  const auto* base = reinterpret_cast<const unsigned char*>(&t);
  std::size_t at = 0;
  for (const Field& f : kFields) {
    const unsigned char* m = base + f.member;
    if (f.kind == Kind::whole) {
      std::int32_t v;
      std::memcpy(&v, m, sizeof v);
      host::store_le_i32(rec + at, v);
    } else if (f.kind == Kind::real) {
      double v;
      std::memcpy(&v, m, sizeof v);
      host::store_le_f64(rec + at, v);
    } else {
      // Stops at the first NUL or at the full width, so a text that fills its field is stored with
      // no terminator.
      std::memcpy(rec + at, m, ::strnlen(reinterpret_cast<const char*>(m), f.width));
    }
    at += f.width;
  }
}

// Only the unpacked size is checked; the values of the fields are taken as they stand.
std::optional<tarvo_trace> trace_from_record(std::span<const std::uint8_t> packed) {
  const std::optional<std::vector<std::uint8_t>> rec = unpack_zeros(packed, kRecordSize);
  if (!rec) return std::nullopt;
  // Zeroed so that each text is terminated even when its record field is full.
  tarvo_trace t{};
  auto* base = reinterpret_cast<unsigned char*>(&t);
  std::size_t at = 0;
  for (const Field& f : kFields) {
    unsigned char* m = base + f.member;
    if (f.kind == Kind::whole) {
      const std::int32_t v = host::load_le_i32(rec->data() + at);
      std::memcpy(m, &v, sizeof v);
    } else if (f.kind == Kind::real) {
      const double v = host::load_le_f64(rec->data() + at);
      std::memcpy(m, &v, sizeof v);
    } else {
      std::memcpy(m, rec->data() + at, f.width);  // the struct's NUL after it stays
    }
    at += f.width;
  }
  return t;
}

namespace {

bool read_real(const Json& o, const char* name, double& out) {
  const auto it = o.find(name);
  if (it == o.end()) return false;
  if (it->is_number()) {
    out = it->get<double>();
    return true;
  }
  // JSON has no way to write NaN or an infinity as a number, so those three come as words. Any
  // other string fails the field.
  if (!it->is_string()) return false;
  const std::string s = it->get<std::string>();
  if (s == "nan") {
    out = std::numeric_limits<double>::quiet_NaN();
  } else if (s == "inf") {
    out = std::numeric_limits<double>::infinity();
  } else if (s == "-inf") {
    out = -std::numeric_limits<double>::infinity();
  } else {
    return false;
  }
  return true;
}

bool read_whole(const Json& o, const char* name, std::int32_t& out) {
  const auto it = o.find(name);
  // A number written with a fraction, even 3.0, is not an integer to the JSON library and fails
  // the field.
  if (it == o.end() || !it->is_number_integer()) return false;
  out = it->get<std::int32_t>();
  return true;
}

template <std::size_t N>
bool read_text(const Json& o, const char* name, char (&out)[N]) {
  const auto it = o.find(name);
  if (it == o.end() || !it->is_string()) return false;
  const std::string s = it->get<std::string>();
  // A text too long for the member is cut to leave room for the NUL, not refused.
  const std::size_t n = std::min(s.size(), N - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return true;
}

}  // namespace

std::optional<tarvo_trace> trace_from_json(const Json& j) {
  tarvo_trace t{};
  // The keys are tested first because reading a missing key of a const object with [] is not
  // allowed. A text that failed to parse is no object and ends here as well.
  if (!j.is_object() || !j.contains("work") || !j.contains("locals")) return std::nullopt;
  bool ok = true;
// Both blocks below name their object o, so the same macros serve both lists. After the first
// failure ok stays false and the remaining reads are skipped.
#define TARVO_READ_WHOLE_(c_name, Name) ok = ok && read_whole(o, #Name, t.c_name);
#define TARVO_READ_REAL_(c_name, Name) ok = ok && read_real(o, #Name, t.c_name);
#define TARVO_READ_TEXT_(c_name, Name, chars, initial) ok = ok && read_text(o, #Name, t.c_name);
  {
    const Json& o = j["work"];
    if (!o.is_object()) return std::nullopt;
    TARVO_TRACE_WORK(TARVO_READ_WHOLE_, TARVO_READ_REAL_, TARVO_READ_TEXT_)
  }
  {
    const Json& o = j["locals"];
    if (!o.is_object()) return std::nullopt;
    TARVO_TRACE_LOCALS(TARVO_READ_WHOLE_, TARVO_READ_REAL_, TARVO_READ_TEXT_)
  }
#undef TARVO_READ_WHOLE_
#undef TARVO_READ_REAL_
#undef TARVO_READ_TEXT_
  if (!ok) return std::nullopt;
  return t;
}

std::optional<std::int64_t> day_number_of(std::string_view iso) {
  const std::optional<host::StoredDate> d = parse_iso_date(iso);
  // Writing the date out again and comparing refuses any spelling that would not come back
  // exactly, so the caller keeps that text.
  if (!d || format_iso_date(*d) != iso) return std::nullopt;
  return calc::load_date(*d);
}

namespace {

// Each character's value as a lower-case hex digit, -1 for any other (upper case too: it
// would not read back as the same text).
constexpr auto kHexDigit = [] {
  std::array<std::int8_t, 256> d{};
  d.fill(-1);
  for (int c = '0'; c <= '9'; ++c)
    d[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c)
    d[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return d;
}();

// Appends to out, and leaves its length as it was when the text is refused. "0a1f" adds 10 and 31,
// which are 0A 1F.
bool add_hex(std::string_view hex, std::vector<std::uint8_t>& out) {
  if (hex.empty() || hex.size() % 2 != 0) return false;
  const std::size_t at = out.size();
  out.resize(at + hex.size() / 2);
  int bad = 0;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    // The cast matters where char is signed: a byte above 127 would otherwise index before the
    // table.
    const int hi = kHexDigit[static_cast<unsigned char>(hex[i])];
    const int lo = kHexDigit[static_cast<unsigned char>(hex[i + 1])];
    bad |= hi | lo;  // negative once any is -1
    out[at + i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  // Drops the bytes written before the bad digit was acted on; the loop runs to the end and judges
  // once.
  if (bad < 0) out.resize(at);
  return bad >= 0;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> digest_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  if (!add_hex(hex, out)) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> parts_bytes(std::string_view parts) {
  constexpr std::size_t kDigits = 16, kParts = std::size(kInputParts);
  // Each part takes 17 characters with its blank, except the last. Four parts make 4 * 17 - 1 = 67
  // characters and start at 0, 17, 34 and 51. The exact length also keeps the indexing below
  // within the text.
  if (parts.size() != kParts * (kDigits + 1) - 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < kParts; ++i) {
    const std::size_t at = i * (kDigits + 1);
    if (i > 0 && parts[at - 1] != ' ') return std::nullopt;
    if (!add_hex(parts.substr(at, kDigits), out)) return std::nullopt;
  }
  return out;
}

namespace {

std::span<const std::uint8_t> blob_arg(sqlite3_value* v) {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_value_blob(v));
  // SQLite gives a null pointer for NULL and for an empty blob, and both become an empty span. The
  // size is asked for after the blob, since fetching the blob may convert the value.
  return {p, p ? static_cast<std::size_t>(sqlite3_value_bytes(v)) : 0u};
}

void result_blob(sqlite3_context* ctx, const std::vector<std::uint8_t>& b) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which the vector frees soon after.
  sqlite3_result_blob(ctx, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

void sql_trace_record(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (!text) return sqlite3_result_null(ctx);
  // Parsing is told not to throw; malformed JSON comes back as a discarded value, which
  // trace_from_json refuses, so the result is NULL.
  const std::optional<tarvo_trace> t = trace_from_json(Json::parse(text, nullptr, false));
  if (!t) return sqlite3_result_null(ctx);
  result_blob(ctx, trace_record(*t));
}

void sql_pack(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Without this a NULL would be packed as if it were an empty blob.
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  result_blob(ctx, pack_zeros(blob_arg(argv[0])));
}

void sql_trace_field(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // A NULL or empty argument unpacks to no bytes, which is not the record's size, so it gives NULL
  // like a damaged record.
  const std::optional<tarvo_trace> t = trace_from_record(blob_arg(argv[0]));
  const auto* name = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
  if (!t || !name) return sqlite3_result_null(ctx);
  const auto* base = reinterpret_cast<const unsigned char*>(&*t);
  for (const Field& f : kFields) {
    // Names are compared exactly, case included; one that matches no field falls through to NULL.
    if (f.name != name) continue;
    const unsigned char* m = base + f.member;
    if (f.kind == Kind::whole) {
      std::int32_t v;
      std::memcpy(&v, m, sizeof v);
      return sqlite3_result_int(ctx, v);
    }
    if (f.kind == Kind::real) {
      double v;
      std::memcpy(&v, m, sizeof v);
      // SQLite has no NaN, so a field that holds one reads as NULL.
      return sqlite3_result_double(ctx, v);
    }
    const auto* s = reinterpret_cast<const char*>(m);
    return sqlite3_result_text(ctx, s, static_cast<int>(::strnlen(s, f.width)), SQLITE_TRANSIENT);
  }
  sqlite3_result_null(ctx);
}

// A value in its small form: NULL as it is, a text that has one as it, anything else as it is.
template <auto kSmall>
void sql_small(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Numbers and blobs pass through untouched, so a value already in its small form is not changed
  // by a second call.
  if (sqlite3_value_type(argv[0]) == SQLITE_TEXT) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    // Built with the byte count, so a NUL inside the text is seen and the text is refused rather
    // than cut short there.
    const std::string_view text(p, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    if (const auto small = kSmall(text)) {
      // Chosen by the result type of kSmall: a day number is stored as an integer, digests as a
      // blob. The kept original stays a text, so the column's type tells the forms apart.
      if constexpr (std::is_same_v<std::decay_t<decltype(*small)>, std::int64_t>) {
        return sqlite3_result_int64(ctx, *small);
      } else {
        return result_blob(ctx, *small);
      }
    }
  }
  sqlite3_result_value(ctx, argv[0]);
}

}  // namespace

void add_trace_functions(sqlite3* db) {
  struct Function {
    const char* name;
    int args;
    void (*call)(sqlite3_context*, int, sqlite3_value**);
  };
  static constexpr Function kFunctions[] = {
      {"tarvo_trace_record", 1, sql_trace_record},
      {"tarvo_pack", 1, sql_pack},
      {"tarvo_trace_field", 2, sql_trace_field},
      {"tarvo_day_number", 1, sql_small<day_number_of>},
      {"tarvo_digest_bytes", 1, sql_small<digest_bytes>},
      {"tarvo_parts_bytes", 1, sql_small<parts_bytes>},
  };
  for (const Function& f : kFunctions) {
    // SQLITE_DETERMINISTIC holds because each result depends on the arguments alone;
    // SQLITE_DIRECTONLY is what bars the functions from views and triggers.
    const int rc = sqlite3_create_function_v2(
        db, f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr, f.call,
        nullptr, nullptr, nullptr);
    // Stops at the first failure; functions made before it stay on the connection.
    if (rc != SQLITE_OK) throw DbError(rc, std::string("cannot make SQL function ") + f.name);
  }
}

}  // namespace tarvo::app
