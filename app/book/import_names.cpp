// A loans file may carry the employee's name beside the employee (a column "name", as the
// export of an office's earlier system usually has it): the name goes into employees, not
// into loans, since it belongs to the person, whose loans all share it.
//
// The name of a row is the employee's of the loan as the row leaves it. An empty name gives
// none. A name the employee already has is left as it is; a new employee's is added. A name
// that differs from the book's is refused, unless --update says that the file's figures are
// the ones to keep; two rows naming one employee differently are refused in every mode, since
// one of the two names would be lost without a word. Like every cell, a name is checked by its
// column (employees.name) and a bad one rejects the whole file.
#include <optional>
#include <string>

#include "app/book/importer.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {
constexpr const Column& name_col() {
  return tables::kEmployees[column_index(tables::kEmployees, "name")];
}
}  // namespace

// Whether header (as compared) is the name column of a loans file; field i of the header.
bool Importer::name_column(const std::string& header, std::size_t i, std::size_t line) {
  if (table_.name != "loans" || header != "name") return false;
  if (name_field_) throw CsvError{line, i + 1, "column \"name\" named twice"};
  name_field_ = i;
  db_.exec(
      "CREATE TEMP TABLE IF NOT EXISTS import_names (employee TEXT PRIMARY KEY, "
      "name TEXT NOT NULL) WITHOUT ROWID; DELETE FROM temp.import_names");
  employee_of_ = Stmt(db_.get(), "SELECT employee FROM loans WHERE loan = ?");
  named_in_file_ = Stmt(db_.get(), "SELECT name FROM temp.import_names WHERE employee = ?");
  name_in_file_ = Stmt(db_.get(), "INSERT INTO temp.import_names VALUES (?1, ?2)");
  named_in_book_ = Stmt(db_.get(), "SELECT name FROM employees WHERE employee = ?");
  set_name_ = Stmt(db_.get(),
                   "INSERT INTO employees (employee, name) VALUES (?1, ?2) "
                   "ON CONFLICT (employee) DO UPDATE SET name = excluded.name");
  return true;
}

void Importer::name_row(const std::vector<Field>& all, const std::vector<Field>& fields,
                        std::size_t line) {
  const Field& f = all[*name_field_];
  const std::size_t col = *name_field_ + 1;
  if (f.value.empty()) return;
  const std::string name = parse_cell(name_col(), f, col, {}).text;
  std::string loan;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    if (cols_[i]->name == "loan") loan = fields[i].value;
  }
  employee_of_.reset();
  employee_of_.bind(1, std::string_view(loan));
  if (!employee_of_.step()) {  // the key is required; its row was just written
    employee_of_.reset();
    return;
  }
  const std::string employee(employee_of_.text(0));
  employee_of_.reset();
  const auto one = [](Stmt& q, const std::string& key) -> std::optional<std::string> {
    q.reset();
    q.bind(1, std::string_view(key));
    std::optional<std::string> v;
    if (q.step()) v = std::string(q.text(0));
    q.reset();
    return v;
  };
  if (const auto earlier = one(named_in_file_, employee)) {
    if (*earlier == name) return;
    throw CsvError{line, col,
                   "name: employee " + quote_value(employee) + " is named " +
                       quote_value(*earlier) + " on an earlier row of the file"};
  }
  name_in_file_.reset();
  name_in_file_.bind(1, std::string_view(employee));
  name_in_file_.bind(2, std::string_view(name));
  name_in_file_.step();
  name_in_file_.reset();
  const auto in_book = one(named_in_book_, employee);
  if (in_book == name) return;
  if (in_book && options_.mode != ImportMode::update) {
    throw CsvError{line, col,
                   "name: employee " + quote_value(employee) + " is named " +
                       quote_value(*in_book) + " in the book (--update changes it)"};
  }
  set_name_.reset();
  set_name_.bind(1, std::string_view(employee));
  set_name_.bind(2, std::string_view(name));
  set_name_.step();
  set_name_.reset();
  ++counts_.named;
}

}  // namespace tarvo::app
