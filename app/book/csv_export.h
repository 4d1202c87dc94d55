// One table of the book as CSV, as `tarvo import` reads it back: a header row of the table's
// columns in their order, then every row in key order.
//
// Texts are written as tarvo writes every CSV text (csv_field: quoted when they hold the
// delimiter, a quote or a line break; a text a spreadsheet would take for a formula gets the
// apostrophe that import takes off again). Reals are the shortest decimal that reads back as
// the same binary64, so the value imported is the value exported, bit for bit, written with
// the style's decimal mark (csv_style.h); integers and ISO dates as they are held. The lines
// are written in the style's encoding; a text it cannot hold refuses the export, naming the
// row, rather than write another character in its place. A column that
// holds no value (NULL: no date, or a setting without a description) is an empty field; the
// empty text of a column that may also hold NULL is written "" so that the two stay apart.
//
//   Output out(stdout);
//   Result<std::size_t> rows = export_csv(db, "loans", out, book_csv_style(db));
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/result.h"
#include "app/show/csv_style.h"
#include "app/show/output.h"

namespace tarvo::app {

// The tables of the book that can be exported: every table of its schema, by name.
std::vector<std::string> exportable_tables(Db& db);

// Writes the table to out: the number of rows, or a bad-input failure for a table the book
// does not have or a text the encoding cannot hold. Throws DbError when the book fails.
Result<std::size_t> export_csv(Db& db, std::string_view table, Output& out, const CsvStyle& style);

}  // namespace tarvo::app
