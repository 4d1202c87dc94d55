#include "app/book/csv_export.h"

#include <algorithm>

#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct ExportColumn {
  std::string name;
  bool nullable = false;
};

}  // namespace

std::vector<std::string> exportable_tables(Db& db) {
  std::vector<std::string> names;
  // A bare underscore in LIKE matches any character; escaped, it drops names that begin with
  // sqlite_ but keeps one such as sqlitex.
  Stmt s(db.get(),
         "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
         "ESCAPE '\\' ORDER BY rowid");
  while (s.step()) names.emplace_back(s.text(0));
  return names;
}

namespace {

// Where a line of the table is, for a refusal: its row (0: the header).
std::string line_of(std::string_view table, std::size_t row) {
  return "export " + quote_value(table) + ": " +
         (row ? "row " + std::to_string(row) : std::string("the header"));
}

}  // namespace

Result<std::size_t> export_csv(Db& db, std::string_view table, Output& out, const CsvStyle& style) {
  const char delimiter = style.delimiter;
  bool known = false;
  std::string names;
  // SQL cannot bind a table name as a parameter, so it goes into the statement's text below; a
  // name the schema does not list never gets that far.
  for (const std::string& t : exportable_tables(db)) {
    known = known || t == table;
    names += (names.empty() ? "" : ", ") + t;
  }
  if (!known) return bad_input("unknown table " + quote_value(table) + " (tables: " + names + ")");

  std::vector<ExportColumn> cols;
  std::vector<std::pair<std::int64_t, std::string>> key;
  {
    Stmt s(db.get(), "SELECT name, \"notnull\", pk FROM pragma_table_info(?1) ORDER BY cid");
    s.bind(1, table);
    while (s.step()) {
      cols.push_back({std::string(s.text(0)), s.integer(1) == 0 && s.integer(2) == 0});
      if (s.integer(2) > 0) key.emplace_back(s.integer(2), std::string(s.text(0)));
    }
  }
  // pk is a column's 1-based place in the key, which may differ from its place in the table: pairs
  // read as 2, 1 sort to 1, 2.
  std::sort(key.begin(), key.end());
  std::string sql = "SELECT ";
  std::string header;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    sql += (i ? ", " : "") + ident(cols[i].name);
    header += (i ? std::string(1, delimiter) : "") + csv_field(cols[i].name, delimiter);
  }
  sql += " FROM " + ident(table) + " ORDER BY ";
  if (key.empty()) sql += "rowid";
  for (std::size_t i = 0; i < key.size(); ++i) sql += (i ? ", " : "") + ident(key[i].second);
  Result<CsvEncoder> enc = CsvEncoder::open(style.encoding);
  if (!enc) return enc.failure();
  if (Result<void> w = enc->write(out, header + "\n", line_of(table, 0)); !w) return w.failure();

  Stmt s(db.get(), sql);
  std::size_t rows = 0;
  std::string line;
  while (s.step() && !out.failed()) {
    line.clear();
    for (std::size_t i = 0; i < cols.size(); ++i) {
      if (i) line += delimiter;
      const int col = static_cast<int>(i);
      // The type is that of the value held in this row, not the column's declared one, and is
      // asked before the value is fetched because a conversion would make it undefined.
      switch (sqlite3_column_type(s.get(), col)) {
        case SQLITE_NULL:
          break;
        case SQLITE_INTEGER:
          line += std::to_string(s.integer(col));
          break;
        case SQLITE_FLOAT:
          line += csv_real(s.real(col), style);
          break;
        default: {
          const std::string_view v = s.text(col);
          line += v.empty() && cols[i].nullable ? std::string("\"\"") : csv_field(v, delimiter);
        }
      }
    }
    ++rows;
    if (Result<void> w = enc->write(out, line + "\n", line_of(table, rows)); !w) return w.failure();
  }
  return rows;
}

}  // namespace tarvo::app
