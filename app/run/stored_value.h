// A value of the book as the run loads it for the plug-in, checked as the importer checks it,
// against the limits of its column in tables.h (the one definition both read). A book edited
// by other means can hold what the importer never writes: a per_i past 32 bits, a text longer
// than its record field (which the field would cut: a concept code whose balance is then not
// found), a text in a real column of a table made without STRICT, a NUL inside a text, a
// real that is not finite or is past the bound of a book's reals (kRealLimit, far below
// overflow, so that no total does). Such a value stops the run, before anything is posted,
// with one line naming whose it is, the column and the value:
//
//   loan "PR-1": tp_int "AV" is 2 bytes long, more than the field's 1
//   loan "PR-1": per_i 4294967296 is outside -2147483648 to 2147483647
//   loan "PR-1": monto "12,5" is a text, not a real
//   loan "PR-1": balances.balance 1.5e+308 is outside -1e+15 to 1e+15
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/book/tables.h"
#include "host/record_view.h"

namespace tarvo::app {

// Column col of the row q holds, as column c of table (empty: of loans). The message names
// whose it is: "loan" and the loan's key, or "period" and its id. Each throws BadValue when
// the value breaks the column's rules.
struct StoredValue {
  const Stmt& q;
  int col;
  const Column& c;
  std::string_view table;
  std::string_view key;
  std::string_view whose = "loan";

  std::string_view text() const;
  double real() const;  // NULL reads as 0 only where null_is_zero
  std::int64_t integer() const;
  host::StoredDate date() const;  // NULL is no date
  // Into c's record field of rec; for a text field, the text it loaded (empty otherwise).
  std::string_view load_into(host::RecordView rec) const;

  bool null_is_zero = false;
  // The value is of a STRICT table's column, which the book's schema, checked when it was
  // opened, declares with the column's type: SQLite stored it in that type (or NULL), so only
  // what the type lets through is checked (a NUL, a length, a range, a date, infinity), not
  // the storage class again. A NULL text is still refused.
  bool strict = false;

 private:
  [[noreturn]] void bad(const std::string& shown, const std::string& what) const;
  std::string shown() const;
};

}  // namespace tarvo::app
