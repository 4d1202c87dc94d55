// How the book keeps a loan's call in its row of loan_runs (column `call`): the MSP as loaded
// and the trace's fixed record (app/book/trace_record.h) in one value, each figure once, in
// the fewest bytes that give back every byte of both records.
//
// The two records are written field by field, the MSP's fields first (in the order of
// TARVO_MSP_FIELDS), then the trace's (in the order of its lists); each field is one of:
//   a real   a tag byte: 0 the bits of +0.0; 1 a whole number of cents n, as a zigzag varint
//            after it, when n / 100.0 gives the very same bits (4268.47 is 1 then 426847);
//            2 the 8 bytes of its binary64 after it; 3 + k the same bits as figure k of the
//            figures known so far: first the row's balance and amortizado, then each real
//            written before it in this value (the trace's Saldo is mostly the balance, its
//            SaldoCuota the Saldo)
//   a whole number (4 bytes, dates too)  its zigzag varint
//   a text   0xF0 + k: the row's loan key (k = 0) or employee (k = 1) with NUL bytes after
//            it; otherwise its length without the NUL bytes after it, then those bytes
// and after the MSP's fields, the bytes of the MSP outside them, packed (pack_zeros: all
// zero, two bytes). A leading byte, 1, names this form. Unknown bytes, a tag of no figure, or
// a value that does not end where its last field does: it cannot be read.
//
// So a figure that the row keeps already (the loan key and the employee of the MSP, its
// Amortizado, the balance the trace starts from) costs one byte, a round amount about four,
// and a zero one, against 362 bytes of records or some 150 packed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

struct sqlite3;

namespace tarvo::app {

// What the row keeps beside its call, which the call's value may name instead of repeating.
struct CallRefs {
  double balance = 0, amortizado = 0;
  std::string_view loan, employee;
};

// The value of a call from its MSP (host::msp::kSize bytes) and its trace's record
// (trace_record_size() bytes, not packed), into out, which keeps its room.
void call_value_into(std::span<const std::uint8_t> msp, std::span<const std::uint8_t> trace,
                     const CallRefs& refs, std::vector<std::uint8_t>& out);

// The two records back, exactly; nullopt when the value cannot be read.
struct CallRecords {
  std::vector<std::uint8_t> msp, trace;
};
std::optional<CallRecords> call_records(std::span<const std::uint8_t> value, const CallRefs& refs);

// Makes the SQL functions tarvo_call_msp(call, balance, amortizado, loan, employee) and
// tarvo_call_trace(...) on a connection: the MSP and the trace's record of a call's value,
// each packed as the book kept them before this form (NULL when it cannot be read), so that
// the view loan_calls gives every reader the same values. Throws DbError.
void add_call_functions(sqlite3* db);

}  // namespace tarvo::app
