// Whether a row's key is already in the book, compared as the host compares texts: blank-padded
// ("PR-1" and "PR-1 " are one loan). The importer refuses such a row as a duplicate.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/csv_cell.h"
#include "app/book/csv_reader.h"
#include "app/book/sqlite_db.h"
#include "app/book/tables.h"

namespace tarvo::app {

class KeyCheck {
 public:
  // For the rows of table whose header named cols, in that order.
  KeyCheck(Db& db, const TableDef& table, std::span<const Column* const> cols);

  // Whether the row's key is one of the book's, blank-padded; false when it is numbered here.
  // A key equal byte for byte to a row's may be left to the INSERT, whose primary key refuses
  // it (the importer then names it as duplicate() does): this answers for the keys that
  // match blank-padded only.
  bool taken(const std::vector<Bound>& values);
  // The error of a row whose key is taken, naming the key.
  CsvError duplicate(const std::vector<Field>& fields, std::size_t line) const;

 private:
  const TableDef& table_;
  std::vector<const Column*> cols_;
  bool padded_first(std::string_view first);

  Stmt taken_;
  std::vector<int> key_cols_;  // per key column, its index in cols_, or -1 when left out
  // The importer refuses blanks at the end of a key, so only the rows the table held before
  // can match a key blank-padded and not byte for byte: none when it held none; and when the
  // key's other columns are not texts, none unless the first column holds the value with
  // blanks after it, which is looked up once for each value in turn.
  bool held_rows_ = true;
  bool rest_text_ = false;  // a key column after the first is a text
  Stmt padded_first_;
  std::string last_first_;
  bool last_padded_ = false, looked_up_ = false;
};

}  // namespace tarvo::app
