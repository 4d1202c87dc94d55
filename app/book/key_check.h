// Whether a row's key is already in the book, compared as the host compares texts: blank-padded
// ("PR-1" and "PR-1 " are one loan). The importer refuses such a row as a duplicate.
#pragma once

#include <cstddef>
#include <span>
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
  bool taken(const std::vector<Bound>& values);
  // The error of a row whose key is taken, naming the key.
  CsvError duplicate(const std::vector<Field>& fields, std::size_t line) const;

 private:
  const TableDef& table_;
  std::vector<const Column*> cols_;
  Stmt taken_;
  std::vector<int> key_cols_;  // per key column, its index in cols_, or -1 when left out
};

}  // namespace tarvo::app
