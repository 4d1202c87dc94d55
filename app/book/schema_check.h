// The compile-time checks that hold the schema's CREATE TABLE statements (book.h) to the
// columns of tables.h: the same columns in the same order, each of its type, in a STRICT table.
#pragma once

#include <string_view>

#include "app/book/tables.h"

namespace tarvo::app {

// Whether the CREATE TABLE statement of t in sql lists t's columns, in order, each with the
// SQL type of its ColumnType (dates are TEXT). For a static_assert of the schema.
constexpr bool schema_lists(std::string_view sql, const TableDef& t) {
  const std::string_view head = "CREATE TABLE ";
  std::size_t at = 0;
  for (;;) {
    at = sql.find(head, at);
    if (at == std::string_view::npos) return false;
    at += head.size();
    if (sql.substr(at, t.name.size()) == t.name && sql.substr(at + t.name.size(), 2) == " (") break;
  }
  at = sql.find('\n', at) + 1;
  for (const Column& c : t.columns) {
    while (sql[at] == ' ') ++at;
    const std::size_t name_end = sql.find(' ', at);
    if (sql.substr(at, name_end - at) != c.name) return false;
    at = name_end;
    while (sql[at] == ' ') ++at;
    const std::string_view type = c.type == ColumnType::real      ? "REAL "
                                  : c.type == ColumnType::integer ? "INTEGER "
                                                                  : "TEXT";
    if (sql.substr(at, type.size()) != type) return false;
    at = sql.find('\n', at) + 1;
  }
  while (sql[at] == ' ') ++at;
  return sql.substr(at, 7) == "PRIMARY" || sql[at] == ')';
}

// Whether the CREATE TABLE statement of table in sql makes it STRICT: SQLite then keeps each
// value in its column's type (or NULL), which a value read back need not be checked for.
constexpr bool schema_is_strict(std::string_view sql, std::string_view table) {
  const std::string_view head = "CREATE TABLE ";
  for (std::size_t at = sql.find(head); at != std::string_view::npos; at = sql.find(head, at)) {
    at += head.size();
    if (sql.substr(at, table.size()) != table || sql.substr(at + table.size(), 2) != " (") {
      continue;
    }
    const std::size_t end = sql.find("\n)", at);  // the table's last line
    return end != std::string_view::npos && sql.substr(end + 1, 8) == ") STRICT";
  }
  return false;
}

}  // namespace tarvo::app
