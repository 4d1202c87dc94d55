/*
 * Turns the column definitions of the importable tables into text for a person: a two-line CSV
 * template, or a listing of types, limits and meanings. Both entry points look the name up with
 * find_table and answer an unknown one with the list of valid names. show_schema also tells apart
 * the tables that the book's schema creates but import does not load.
 */
#include "app/book/table_docs.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "app/book/book.h"
#include "app/show/quote_value.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

std::string type_of(const Column& c) {
  switch (c.type) {
    case ColumnType::text:
      return "text";
    case ColumnType::real:
      return "real";
    case ColumnType::integer:
      return "integer";
    case ColumnType::date:
      return "date";
  }
  return "";
}

// A reference wins over the type's own limit: periods.payroll_type has a max_len of 20 but shows
// "a payroll_types.id", while schedule.seq shows "1 to 2147483647".
std::string limit_of(const Column& c) {
  if (!c.ref_table.empty())
    return "a " + std::string(c.ref_table) + "." + std::string(c.ref_column);
  switch (c.type) {
    case ColumnType::text:
      return "<= " + std::to_string(c.max_len) + " bytes";
    case ColumnType::integer:
      return std::to_string(c.min) + " to " + std::to_string(c.max);
    case ColumnType::real:
      return real_range(c.max_abs);
    case ColumnType::date:
      return "YYYY-MM-DD";
  }
  return "";
}

// Whether a schema step of the book makes a table of that name: the tables that tarvo writes
// itself (results, runs, ...) are not imported, so schema does not describe them.
bool book_table(const std::string& name) {
  for (const char* step : kSchemaSteps) {
    // The " (" after the name makes the match whole, so "run" does not match "CREATE TABLE runs
    // (". The schema steps must keep this exact spacing and case to be found.
    if (std::string_view(step).find("CREATE TABLE " + name + " (") != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<std::string> csv_template(const std::string& name) {
  const TableDef* t = find_table(name);
  if (!t)
    return bad_input("unknown table " + quote_value(name) + " (tables: " + table_names() + ")");
  std::string header, example;
  for (const Column& c : t->columns) {
    header += (header.empty() ? "" : ",") + std::string(c.name);
    // The first column is told by its address, not by example being empty as for the header: an
    // example value may itself be empty, as that of settings' scope is, and its comma must still
    // follow. Texts go through csv_field because a value can hold a comma, as the example of
    // settings' description does.
    example += (&c == t->columns.data() ? "" : ",") +
               (c.type == ColumnType::text ? csv_field(c.example) : std::string(c.example));
  }
  return header + "\n" + example + "\n";
}

Result<void> show_schema(const std::string& name, Output& out) {
  std::vector<const TableDef*> which;
  if (name.empty()) {
    for (const TableDef& t : importable_tables()) which.push_back(&t);
  } else if (const TableDef* t = find_table(name)) {
    which.push_back(t);
  } else if (book_table(name)) {
    // Tested after find_table, so a table that is both created by the schema and importable is
    // described, not refused.
    return bad_input("table " + name + " is written by tarvo itself, not imported: schema " +
                     "describes the tables import loads (" + table_names() +
                     "); tarvo export BOOK " + name + " shows its columns and rows");
  } else {
    return bad_input("unknown table " + quote_value(name) + " (tables: " + table_names() + ")");
  }
  for (const TableDef* t : which) {
    if (t != which.front()) out.write("\n");
    std::string key;
    for (std::string_view k : t->key) key += (key.empty() ? "" : ", ") + std::string(k);
    out.write(std::string(t->name) + " (key: " + key + ")\n");
    Table table({{"column"}, {"type"}, {"limit"}, {"required"}, {"meaning"}});
    for (const Column& c : t->columns) {
      table.add({std::string(c.name), type_of(c), limit_of(c), c.required ? "yes" : "no",
                 std::string(c.meaning)});
    }
    // errno is read right after the failed write, before another call can change it.
    if (!table.write(out))
      return failure(std::string("cannot write the table: ") + std::strerror(errno));
  }
  return flush_output(out);
}

}  // namespace tarvo::app
