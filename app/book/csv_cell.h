// One CSV cell as the value of its column, checked by the column's rules in tables.h:
// dates 'YYYY-MM-DD' naming a real day (empty: no date, where the column allows it), reals
// in the C locale, finite and within the column's bound (kRealLimit), integers in the
// column's range, texts no longer than their field and without NUL bytes. Empty is the
// column's default, or an error where a value is required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/book/book_locale.h"
#include "app/book/csv_reader.h"
#include "app/book/tables.h"

namespace tarvo::app {

enum class Value { text, real, integer, null };

// A cell as it is bound into the row's INSERT.
struct Bound {
  Value kind = Value::null;
  std::string text;
  double real = 0;
  std::int64_t integer = 0;
};

// What the cell's table makes of its column.
struct CellRole {
  bool matched = false;                   // rows are matched by it (a key, a reference, a join)
  bool numbered = false;                  // left empty, the importer numbers it
  bool decimal_comma = false;             // reals are written 1234,56 (and never 1234.56)
  std::string_view thousands;             // between groups of three digits of a real; empty: none
  DateOrder date_order = DateOrder::iso;  // dates may also be written 31.01.2026 or 01/31/2026
};

// The value of field f (the col-th of its row) for column c; throws CsvError when it breaks
// the column's rules.
Bound parse_cell(const Column& c, const Field& f, std::size_t col, const CellRole& role);

}  // namespace tarvo::app
