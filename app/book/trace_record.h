// How the book keeps a loan's call: the plug-in's trace as its fixed binary record, and every
// record of a call with its runs of zero bytes packed.
//
// The trace's record holds each field of host/tarvo_trace.h once, in the order of its lists,
// little-endian: a whole number in 4 bytes, a real in the 8 bytes of its binary64 (NaNs and
// the sign of 0 as they are), a text in its characters with NUL bytes after them (no
// terminator). 162 bytes today; a field added at the end of the lists makes it longer, and a
// shorter stored record reads as a trace of an earlier release is not (it is refused).
//
// Packing (pack_zeros): a record is mostly zero bytes (the unused fields of MSP, a whole
// number's high bytes, the low bytes of a round amount). The packed form is a list of runs,
// each led by one byte c: c < 128, the next c + 1 bytes as they are; c >= 128, c - 127 zero
// bytes. For example the 6 bytes 41 42 00 00 00 43 pack into 01 41 42 82 00 43, and 200 zero
// bytes into FF C7. Unpacking checks that the runs make exactly the record's size.
//
// Every connection of the book has three SQL functions (direct use only, never from the
// schema), so that a schema step and a query read the same record as the code:
//   tarvo_trace_record(json)    the packed record of a trace kept as JSON by an earlier release
//   tarvo_pack(blob)            the blob packed
//   tarvo_trace_field(blob, 'Name')  the field Name of a packed trace record (an integer, a
//                               real or a text), NULL for a record that cannot be read
//   tarvo_day_number(text), tarvo_digest_bytes(text), tarvo_parts_bytes(text)
//                               the small form of an outcome's value (below), or the value
//                               itself when it has none
//
// The small forms of a loan's outcome, which the book's views read back as the text they were
// (app/book/schema_step12.h):
//   a date    'YYYY-MM-DD' as its day number (calc/day_number.h): '2026-01-31' is 739647
//   a digest  its lower-case hex digits as the bytes they write: '0a1f' is 0A 1F
//   parts     the digests of kInputParts (app/book/loan_inputs.h), blank-separated, 16 hex
//             digits each, as their bytes one after the other (32 bytes)
// Each only when the text reads back from it exactly; otherwise the text is kept as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/show/output.h"
#include "host/tarvo_trace.h"

struct sqlite3;

namespace tarvo::app {

std::vector<std::uint8_t> pack_zeros(std::span<const std::uint8_t> bytes);
// The same into out, which keeps its room (for a writer that packs a record a loan).
void pack_zeros_into(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
// The same after what out holds already.
void pack_zeros_append(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
// The bytes that pack_zeros packed, when they are exactly size bytes; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> unpack_zeros(std::span<const std::uint8_t> packed,
                                                      std::size_t size);

// A stored record unpacked, exactly size bytes; throws BadValue naming what (as "the stored
// MSP of loan 'L1'") when it cannot be read.
std::vector<std::uint8_t> stored_record(std::span<const std::uint8_t> packed, std::size_t size,
                                        std::string_view what);

// The size of the trace's fixed record.
std::size_t trace_record_size();
// The trace's fixed record, packed.
std::vector<std::uint8_t> trace_record(const tarvo_trace& t);
// The same record not packed, into out (trace_record_size() bytes).
void trace_record_into(const tarvo_trace& t, std::span<std::uint8_t> out);
// The record's fields in order, each a whole number (4 bytes), a real (8) or a text (of
// `width` characters with NUL bytes after them).
enum class TraceFieldKind { whole, real, text };
struct TraceField {
  TraceFieldKind kind;
  std::size_t width;
};
std::span<const TraceField> trace_record_fields();
// The trace of a packed record; nullopt when it cannot be read.
std::optional<tarvo_trace> trace_from_record(std::span<const std::uint8_t> packed);

// The trace that trace_json (app/replay/trace_json.h) wrote; nullopt when a field is missing
// or of another kind.
std::optional<tarvo_trace> trace_from_json(const Json& j);

// The small forms above; nullopt when the text has none.
std::optional<std::int64_t> day_number_of(std::string_view iso);
std::optional<std::vector<std::uint8_t>> digest_bytes(std::string_view hex);
std::optional<std::vector<std::uint8_t>> parts_bytes(std::string_view parts);

// Makes the SQL functions above on a connection. Throws DbError.
void add_trace_functions(sqlite3* db);

}  // namespace tarvo::app
