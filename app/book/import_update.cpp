// The paths of --update and --replace: a file's rows meeting the rows the book already holds.
// --update sets the named columns of a row whose key is in the book and inserts the others;
// --replace removes each loan's rows on its first row in the file. In both, a key given twice
// in the file is refused.
#include <algorithm>
#include <string>

#include "app/book/importer.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

// Made once a connection, emptied when the import is done (a table cannot be dropped while
// another statement of the connection is reading).
void Importer::prepare_seen() {
  db_.exec(
      "CREATE TEMP TABLE IF NOT EXISTS import_seen (what INTEGER NOT NULL, key BLOB NOT NULL, "
      "PRIMARY KEY (what, key)) WITHOUT ROWID; DELETE FROM temp.import_seen");
  see_ = Stmt(db_.get(), "INSERT OR IGNORE INTO temp.import_seen VALUES (?1, ?2)");
}

// Whether key is met for the first time in the file (as what).
bool Importer::first_time(std::int64_t what, std::string_view key) {
  see_.reset();
  see_.bind(1, what);
  see_.bind_blob_view(2, std::span<const std::uint8_t>(
                             reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
  see_.step();
  see_.reset();
  return sqlite3_changes(db_.get()) == 1;
}

void Importer::prepare_update(std::size_t line) {
  prepare_seen();
  key_pos_ = key_positions(line, "--update");
  std::string where, same;
  for (std::size_t k = 0; k < key_pos_.size(); ++k) {
    where +=
        (k ? " AND " : "") + std::string(cols_[key_pos_[k]]->name) + " = ?" + std::to_string(k + 1);
  }
  int n = 0;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    if (std::find(key_pos_.begin(), key_pos_.end(), i) != key_pos_.end()) continue;
    const std::string c(cols_[i]->name);
    same += (same.empty() ? "" : " AND ") + c + " IS ?" +
            std::to_string(key_pos_.size() + static_cast<std::size_t>(++n));
    value_pos_.push_back(i);
  }
  // An UPDATE of its own, not an upsert: SQLite checks NOT NULL on an upsert's row before its
  // conflict, and the row of a file that names only some columns lacks the others.
  std::string assign;
  for (std::size_t v = 0; v < value_pos_.size(); ++v) {
    assign += (v ? ", " : "") + std::string(cols_[value_pos_[v]]->name) + " = ?" +
              std::to_string(key_pos_.size() + v + 1);
  }
  if (!assign.empty()) {
    update_ = Stmt(db_.get(),
                   "UPDATE " + std::string(table_.name) + " SET " + assign + " WHERE " + where);
  }
  existing_ = Stmt(db_.get(), "SELECT " + (same.empty() ? std::string("1") : same) + " FROM " +
                                  std::string(table_.name) + " WHERE " + where);
  if (const TableRules& rules = table_.rules; !rules.not_before.empty()) {
    stored_order_ = Stmt(db_.get(), "SELECT " + std::string(rules.after_of) + ", " +
                                        std::string(rules.not_before) + " FROM " +
                                        std::string(table_.name) + " WHERE " + where);
  }
  if (ClosedRows::guards(table_)) {
    closed_.emplace(db_, table_, cols_, key_pos_.front(), options_, file_);
  }
}

void Importer::prepare_replace(std::size_t line) {
  prepare_seen();
  if (table_.rules.numbered.empty()) {
    key_pos_ = key_positions(line, "--replace");
  } else {
    // The numbered key column may be left out: the loan's rows are numbered from 1 again.
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i]->name == "loan") key_pos_ = {i};
    }
  }
  clear_ = Stmt(db_.get(), "DELETE FROM " + std::string(table_.name) + " WHERE loan = ?1");
  // A loan's balances replaced by a file from before the close would put back what it posted.
  if (table_.name == "balances") {
    closed_.emplace(db_, table_, cols_, key_pos_.front(), options_, file_);
  }
}

Importer::Existing Importer::existing(const std::vector<Bound>& values) {
  existing_.reset();
  int p = 1;
  for (std::size_t k : key_pos_) bind_value(existing_, p++, values[k]);
  for (std::size_t i : value_pos_) bind_value(existing_, p++, values[i]);
  Existing e = Existing::none;
  if (existing_.step()) e = existing_.integer(0) != 0 ? Existing::same : Existing::different;
  existing_.reset();
  return e;
}

void Importer::update(const std::vector<Bound>& values, std::size_t line) {
  update_.reset();
  int p = 1;
  for (std::size_t k : key_pos_) bind_value(update_, p++, values[k]);
  for (std::size_t i : value_pos_) bind_value(update_, p++, values[i]);
  try {
    update_.step();
  } catch (const DbError& e) {
    update_.reset();
    if ((e.code & 0xff) == SQLITE_CONSTRAINT) {
      throw CsvError{line, 0, std::string("the book refused the row: ") + e.what()};
    }
    throw;
  }
  update_.reset();
}

// replace: the first row of a loan removes the loan's rows in the book.
void Importer::clear_loan(const std::vector<Bound>& values) {
  const std::string& loan = values[key_pos_.front()].text;
  if (!first_time(kSeenLoan, loan)) return;
  clear_.reset();
  clear_.bind(1, std::string_view(loan));
  clear_.step();
  counts_.removed += static_cast<std::size_t>(sqlite3_changes(db_.get()));
  ++counts_.loans;
}

// A key given twice would silently win over itself: refused.
void Importer::once_in_file(const std::vector<Field>& fields, const std::vector<Bound>& values,
                            std::size_t line) {
  if (key_pos_.size() < table_.key.size()) return;  // numbered here: never twice
  std::string& key = seen_key_;                     // its room kept from row to row
  key.clear();
  for (std::size_t k : key_pos_) {
    const Bound& b = values[k];
    if (b.kind == Value::integer) {
      key += std::to_string(b.integer);
    } else {
      key += b.text;
    }
    key += '\0';
  }
  if (!first_time(kSeenKey, key)) {
    throw CsvError{line, key_pos_.front() + 1,
                   "key given twice in the file: " + quote_value(fields[key_pos_.front()].value)};
  }
}

}  // namespace tarvo::app
