// A fingerprint of what a loan's call was given, so that closing a period can tell whether
// the book still holds the inputs its results were computed from.
//
// Values are added one by one in a fixed order; each is encoded with a tag byte and then its
// value (a text with its length, a real by its 64 bits, a whole number as 64 bits, NULL as
// the tag alone), so that no two different sequences encode the same. The digest is the
// 128-bit XXH3 of the encoding, written as 32 lower-case hex digits. It is a check against
// change, not a secret: XXH3 is fast and its collisions are not a concern here.
//
//   Fingerprint f;
//   f.add_columns(loan_row);           // every column of the current row, in order
//   f.add("MSP:TpCalcInt"); f.add("D");
//   std::string digest = f.hex();      // "3f5a..."
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

class Fingerprint {
 public:
  void add(std::string_view text);
  void add(double real);
  void add(std::int64_t whole);
  void add_null();
  // Column col of the statement's current row, as SQLite holds it (its type and value).
  void add_column(const Stmt& s, int col);
  // Every column of the current row, in order.
  void add_columns(const Stmt& s);
  // Everything added to another fingerprint, as one more value.
  void add(const Fingerprint& part);

  std::string hex() const;
  // A shorter digest, the 64-bit XXH3 as 16 hex digits: enough to tell a part that changed.
  std::string hex64() const;
  // The same 64 bits as a number.
  std::uint64_t digest64() const;
  // The hex() of a fingerprint to which each of parts was added as one value, in order,
  // without copying them into it.
  static std::string hex_of_parts(std::initializer_list<const Fingerprint*> parts);
  // Empty again, keeping the room it had.
  void clear() { bytes_.clear(); }

 private:
  friend class FingerprintStream;
  void add_raw(std::uint64_t v);  // 8 bytes, least significant first
  std::string bytes_;
};

// The digest a Fingerprint gives for the same values, of a sequence too long to hold (every
// loan of a run): the encoding is hashed in pieces as it grows, so memory stays flat.
class FingerprintStream {
 public:
  FingerprintStream();
  void add(std::string_view text);
  std::string hex() const;

 private:
  struct State;
  struct Free {
    void operator()(State* s) const;
  };
  Fingerprint pending_;
  std::unique_ptr<State, Free> state_;
};

}  // namespace tarvo::app
