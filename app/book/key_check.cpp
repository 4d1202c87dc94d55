#include "app/book/key_check.h"

#include <string>

#include "app/show/quote_value.h"

namespace tarvo::app {

// A key equal, blank-padded, to one in the book is the same key (a book edited by other
// means may hold keys with blanks at their end). One range of the key's index is searched:
// the texts from the value to the value followed by the field's width of blanks.
KeyCheck::KeyCheck(Db& db, const TableDef& table, std::span<const Column* const> cols)
    : table_(table), cols_(cols.begin(), cols.end()) {
  // Two searches, each a seek in the key's index: the first column equal and the others
  // blank-padded; or the first column longer by blanks only (which a book edited by other
  // means may hold) and the others blank-padded. A range over the first column alone would
  // scan every row with the same first column: all the book-wide settings, say.
  std::string exact_first, padded_first, rest;
  int p = 0;
  for (std::string_view k : table_.key) {
    const Column* col = nullptr;
    for (const Column& c : table_.columns) {
      if (c.name == k) col = &c;
    }
    key_cols_.push_back(-1);
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (cols[i] == col) key_cols_.back() = static_cast<int>(i);
    }
    const std::string name(k);
    const std::string q = "?" + std::to_string(++p);
    const std::string padded = q + " || '" + std::string(col->max_len, ' ') + "'";
    const std::string trimmed = "rtrim(" + name + ", ' ') = " + q;
    if (p == 1) {
      exact_first = name + " = " + q;
      padded_first = name + " > " + q + " AND " + name + " <= " + padded + " AND " + trimmed;
    } else if (col->type == ColumnType::text) {
      rest_text_ = true;
      rest += " AND " + name + " >= " + q + " AND " + name + " <= " + padded + " AND " + trimmed;
    } else {
      rest += " AND " + name + " = " + q;
    }
  }
  const std::string from = "SELECT 1 FROM " + std::string(table_.name) + " WHERE ";
  taken_ = Stmt(db.get(), from + exact_first + rest + " UNION ALL " + from + padded_first + rest +
                              " LIMIT 1");
  padded_first_ = Stmt(db.get(), from + padded_first + " LIMIT 1");
  held_rows_ = Stmt(db.get(), "SELECT 1 FROM " + std::string(table_.name) + " LIMIT 1").step();
}

// Whether the table holds a row whose first key column is first followed by blanks.
bool KeyCheck::padded_first(std::string_view first) {
  if (looked_up_ && first == last_first_) return last_padded_;
  padded_first_.reset();
  padded_first_.bind(1, first);
  last_padded_ = padded_first_.step();
  padded_first_.reset();
  last_first_ = first;
  looked_up_ = true;
  return last_padded_;
}

// Whether the row's key is one of the book's, blank-padded; false when it is numbered here.
bool KeyCheck::taken(const std::vector<Bound>& values) {
  if (!held_rows_) return false;
  taken_.reset();
  for (std::size_t k = 0; k < key_cols_.size(); ++k) {
    const int p = static_cast<int>(k) + 1;
    if (key_cols_[k] < 0) {
      if (table_.key[k] == table_.rules.numbered) return false;  // numbered after the last
      taken_.bind(p, std::string_view());                        // a text key left out: empty
      continue;
    }
    const Bound& b = values[static_cast<std::size_t>(key_cols_[k])];
    if (b.kind == Value::null) return false;
    if (k == 0 && !rest_text_ && !padded_first(b.text)) return false;
    if (b.kind == Value::integer) {
      taken_.bind(p, b.integer);
    } else {
      taken_.bind(p, std::string_view(b.text));
    }
  }
  const bool taken = taken_.step();
  taken_.reset();
  return taken;
}

CsvError KeyCheck::duplicate(const std::vector<Field>& fields, std::size_t line) const {
  std::string key;
  std::size_t col = 0;
  for (std::string_view k : table_.key) {
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i]->name != k) continue;
      if (col == 0) col = i + 1;
      key += (key.empty() ? "" : ", ") + std::string(k) + " " + quote_value(fields[i].value);
    }
  }
  return CsvError{line, col, "key already in the book or earlier in the file: " + key};
}

}  // namespace tarvo::app
