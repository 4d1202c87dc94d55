// The header row of an imported file: its names matched to the table's columns, and the
// statements the rows will need, prepared once for the columns the file names.
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "app/book/importer.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

// A header name as it is compared: blanks around it dropped, in lower case.
std::string Importer::header_name(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void Importer::header(const std::vector<Field>& fields, std::size_t line) {
  if (options_.mode == ImportMode::replace &&
      (table_.key.empty() || table_.key.front() != "loan" || table_.name == "loans")) {
    throw CsvError{line, 0,
                   "--replace is for the tables of rows per loan (schedule, balances), not " +
                       std::string(table_.name)};
  }
  header_fields_ = fields.size();
  match_columns(fields, line);
  check_required(line);
  prepare_insert(line);
  if (!table_.rules.numbered.empty()) prepare_numbering();
  key_.emplace(db_, table_, cols_);
  prepare_references();
  if (options_.log && options_.mode != ImportMode::replace) prepare_inserted_rows();
}

// Each field of the header names a column of the table once, or one to skip
// (--ignore-column); any other name is refused, with the table's columns.
void Importer::match_columns(const std::vector<Field>& fields, std::size_t line) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string name = header_name(fields[i].value);
    bool ignored = false;
    for (const std::string& ig : options_.ignore_columns)
      ignored = ignored || header_name(ig) == name;
    if (ignored || name_column(name, i, line)) continue;
    const Column* col = nullptr;
    for (const Column& c : table_.columns) {
      if (c.name == name) col = &c;
    }
    if (!col) {
      std::string names;
      for (const Column& c : table_.columns) {
        names += names.empty() ? "" : ", ";
        names += c.name;
      }
      throw CsvError{line, i + 1,
                     "unknown column " + quote_value(fields[i].value) + " of table " +
                         std::string(table_.name) + " (columns: " + names +
                         "; --ignore-column NAME skips it)"};
    }
    for (const Column* seen : cols_) {
      if (seen == col)
        throw CsvError{line, i + 1, "column " + quote_value(fields[i].value) + " named twice"};
    }
    cols_.push_back(col);
    field_of_.push_back(i);
  }
}

// Every required column is in the header.
void Importer::check_required(std::size_t line) {
  for (const Column& c : table_.columns) {
    if (!c.required) continue;
    bool found = false;
    for (const Column* seen : cols_) found = found || seen == &c;
    // With --update, only a row that is new needs them (checked row by row).
    const bool is_key = std::find(table_.key.begin(), table_.key.end(), c.name) != table_.key.end();
    if (!found && options_.mode == ImportMode::update && !is_key) {
      missing_for_new_.push_back(c.name);
      continue;
    }
    if (!found) throw CsvError{line, 0, "missing required column " + quote_text(c.name)};
  }
}

// The INSERT of the columns named (and of the numbered one when the file leaves it out),
// with the statements of --update or --replace.
void Importer::prepare_insert(std::size_t line) {
  std::string sql = "INSERT INTO " + std::string(table_.name) + " (";
  std::string qs;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    sql += (i ? ", " : "") + std::string(cols_[i]->name);
    qs += i ? ", ?" : "?";
  }
  if (options_.mode == ImportMode::update) prepare_update(line);
  if (options_.mode == ImportMode::replace) prepare_replace(line);
  const TableRules& rules = table_.rules;
  auto_seq_ = !rules.numbered.empty();
  for (const Column* c : cols_) auto_seq_ = auto_seq_ && c->name != rules.numbered;
  if (auto_seq_) {
    sql += ", " + std::string(rules.numbered);
    qs += ", ?";
  }
  sql += ") VALUES (" + qs + ")";
  insert_ = Stmt(db_.get(), sql);
}

// A row left without its number is numbered after the last of its loan.
void Importer::prepare_numbering() {
  const TableRules& rules = table_.rules;
  next_seq_ = Stmt(db_.get(), "SELECT coalesce(max(" + std::string(rules.numbered) +
                                  "), 0) + 1 FROM " + std::string(table_.name) + " WHERE " +
                                  std::string(rules.within) + " = ?");
  // Whether each loan of the file had entries before this import, kept in the temporary
  // database so that memory does not grow with the number of loans; none had when the table
  // held no row.
  // (Emptied, not dropped, when done: a table cannot be dropped while another statement of
  // the connection is reading.)
  if (!Stmt(db_.get(), "SELECT 1 FROM main." + std::string(table_.name) + " LIMIT 1").step()) {
    return;
  }
  db_.exec(
      "CREATE TEMP TABLE IF NOT EXISTS import_loans (loan TEXT PRIMARY KEY, "
      "had_entries INTEGER NOT NULL) WITHOUT ROWID; DELETE FROM temp.import_loans");
  tracks_loans_ = true;
  seen_loan_ = Stmt(db_.get(), "SELECT had_entries FROM temp.import_loans WHERE loan = ?");
  see_loan_ = Stmt(db_.get(),
                   "INSERT INTO temp.import_loans SELECT ?1, EXISTS (SELECT 1 FROM main." +
                       std::string(table_.name) + " WHERE " + std::string(rules.within) + " = ?1)");
}

// The lookup of each column that refers to another table's rows.
void Importer::prepare_references() {
  refs_.resize(cols_.size());
  found_.resize(cols_.size());
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    if (!cols_[i]->ref_table.empty()) {
      refs_[i] = std::make_unique<Stmt>(
          db_.get(), "SELECT 1 FROM " + std::string(cols_[i]->ref_table) + " WHERE " +
                         std::string(cols_[i]->ref_column) + " = ?");
    }
  }
}

// The key's columns in the header, in key order; every one must be there.
std::vector<std::size_t> Importer::key_positions(std::size_t line, const char* mode) const {
  std::vector<std::size_t> pos;
  for (std::string_view k : table_.key) {
    std::size_t at = cols_.size();
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i]->name == k) at = i;
    }
    if (at == cols_.size()) {
      throw CsvError{
          line, 0, std::string(mode) + " needs the key column " + quote_text(k) + " in the header"};
    }
    pos.push_back(at);
  }
  return pos;
}

}  // namespace tarvo::app
