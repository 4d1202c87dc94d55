#include "app/book/csv_import.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "app/book/book.h"
#include "app/book/csv_cell.h"
#include "app/book/csv_reader.h"
#include "app/book/csv_source.h"
#include "app/book/key_check.h"
#include "app/output.h"
#include "app/quote_value.h"

namespace tarvo::app {

namespace {

class Importer {
 public:
  Importer(Db& db, const TableDef& table, const ImportOptions& options)
      : db_(db), table_(table), options_(options) {}
  ~Importer() {
    if (tracks_loans_) {
      seen_loan_.reset();
      sqlite3_exec(db_.get(), "DELETE FROM temp.import_loans", nullptr, nullptr, nullptr);
    }
  }

  std::size_t run(Source& text) {
    CsvReader reader(text);
    std::vector<Field> fields;
    std::size_t line = 0;
    if (!reader.next(fields, line)) throw CsvError{1, 0, "no header row"};
    header(fields, line);
    std::size_t rows = 0;
    while (reader.next(fields, line)) {
      row(fields, line);
      ++rows;
    }
    return rows;
  }

 private:
  void header(const std::vector<Field>& fields, std::size_t line) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Column* col = nullptr;
      for (const Column& c : table_.columns) {
        if (c.name == fields[i].value) col = &c;
      }
      if (!col) {
        std::string names;
        for (const Column& c : table_.columns) {
          names += names.empty() ? "" : ", ";
          names += c.name;
        }
        throw CsvError{line, i + 1,
                       "unknown column " + quote_value(fields[i].value) + " of table " +
                           std::string(table_.name) + " (columns: " + names + ")"};
      }
      for (const Column* seen : cols_) {
        if (seen == col)
          throw CsvError{line, i + 1, "column " + quote_value(fields[i].value) + " named twice"};
      }
      cols_.push_back(col);
    }
    for (const Column& c : table_.columns) {
      if (!c.required) continue;
      bool found = false;
      for (const Column* seen : cols_) found = found || seen == &c;
      if (!found) throw CsvError{line, 0, "missing required column " + quote_text(c.name)};
    }
    std::string sql = "INSERT INTO " + std::string(table_.name) + " (";
    std::string qs;
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      sql += (i ? ", " : "") + std::string(cols_[i]->name);
      qs += i ? ", ?" : "?";
    }
    const TableRules& rules = table_.rules;
    auto_seq_ = !rules.numbered.empty();
    for (const Column* c : cols_) auto_seq_ = auto_seq_ && c->name != rules.numbered;
    if (auto_seq_) {
      sql += ", " + std::string(rules.numbered);
      qs += ", ?";
    }
    sql += ") VALUES (" + qs + ")";
    insert_ = Stmt(db_.get(), sql);
    if (!rules.numbered.empty()) {
      next_seq_ = Stmt(db_.get(), "SELECT coalesce(max(" + std::string(rules.numbered) +
                                      "), 0) + 1 FROM " + std::string(table_.name) + " WHERE " +
                                      std::string(rules.within) + " = ?");
      // Whether each loan of the file had entries before this import, kept in the temporary
      // database so that memory does not grow with the number of loans.
      // (Emptied, not dropped, when done: a table cannot be dropped while another statement of
      // the connection is reading.)
      db_.exec(
          "CREATE TEMP TABLE IF NOT EXISTS import_loans (loan TEXT PRIMARY KEY, "
          "had_entries INTEGER NOT NULL) WITHOUT ROWID; DELETE FROM temp.import_loans");
      tracks_loans_ = true;
      seen_loan_ = Stmt(db_.get(), "SELECT had_entries FROM temp.import_loans WHERE loan = ?");
      see_loan_ =
          Stmt(db_.get(), "INSERT INTO temp.import_loans SELECT ?1, EXISTS (SELECT 1 FROM main." +
                              std::string(table_.name) + " WHERE " + std::string(rules.within) +
                              " = ?1)");
    }
    key_.emplace(db_, table_, cols_);
    refs_.resize(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (!cols_[i]->ref_table.empty()) {
        refs_[i] = std::make_unique<Stmt>(
            db_.get(), "SELECT 1 FROM " + std::string(cols_[i]->ref_table) + " WHERE " +
                           std::string(cols_[i]->ref_column) + " = ?");
      }
    }
  }

  Bound parse(const Column& c, const Field& f, std::size_t col) const {
    return parse_cell(c, f, col, {matched_by(table_, c), c.name == table_.rules.numbered});
  }

  void row(const std::vector<Field>& fields, std::size_t line) {
    if (fields.size() != cols_.size()) {
      throw CsvError{line, 0,
                     "expected " + std::to_string(cols_.size()) + " fields, found " +
                         std::to_string(fields.size())};
    }
    std::vector<Bound> values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      values.push_back(parse(*cols_[i], fields[i], i + 1));
    }
    check_references(fields, values);
    check_order(fields, values);
    if (key_->taken(values)) throw key_->duplicate(fields, line);
    bind_row(fields, values, line);
    insert(fields, line);
  }

  // Every reference names a row that exists (in the book, or earlier in the file).
  void check_references(const std::vector<Field>& fields, const std::vector<Bound>& values) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!refs_[i]) continue;
      Stmt& q = *refs_[i];
      q.reset();
      q.bind(1, values[i].text);
      const bool found = q.step();
      q.reset();
      if (!found) {
        throw CsvError{fields[i].line, i + 1,
                       std::string(cols_[i]->name) + ": no " + std::string(cols_[i]->ref_table) +
                           " row with " + std::string(cols_[i]->ref_column) + " " +
                           quote_value(values[i].text)};
      }
    }
  }

  // The table's column that must not be before another one of the row.
  void check_order(const std::vector<Field>& fields, const std::vector<Bound>& values) const {
    if (const TableRules& rules = table_.rules; !rules.not_before.empty()) {
      std::size_t first = 0, last = 0;
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i]->name == rules.after_of) first = i;
        if (cols_[i]->name == rules.not_before) last = i;
      }
      if (values[last].text < values[first].text) {
        throw CsvError{
            fields[last].line, last + 1,
            std::string(rules.not_before) + ": is before " + std::string(rules.after_of)};
      }
    }
  }

  // The row's values into the INSERT, and the number of a numbered column left empty.
  void bind_row(const std::vector<Field>& fields, const std::vector<Bound>& values,
                std::size_t line) {
    insert_.reset();
    int p = 1;
    std::string loan;
    std::size_t loan_index = 0;
    bool seq_missing = auto_seq_;
    std::size_t seq_index = 0;
    for (std::size_t i = 0; i < values.size(); ++i, ++p) {
      const Bound& b = values[i];
      if (cols_[i]->name == table_.rules.within) {
        loan = b.text;
        loan_index = i;
      }
      if (cols_[i]->name == table_.rules.numbered && b.kind == Value::null) {
        seq_missing = true;
        seq_index = static_cast<std::size_t>(p);
        continue;
      }
      switch (b.kind) {
        case Value::text:
          insert_.bind(p, std::string_view(b.text));
          break;
        case Value::real:
          insert_.bind(p, b.real);
          break;
        case Value::integer:
          insert_.bind(p, b.integer);
          break;
        case Value::null:
          insert_.bind_null(p);
          break;
      }
    }
    const bool had_entries = tracks_loans_ && loan_had_entries(loan);
    if (seq_missing) {
      if (had_entries && !options_.append) {
        throw CsvError{fields[loan_index].line, loan_index + 1,
                       "loan " + quote_value(loan) +
                           " already has schedule entries in the book; give each row its seq, "
                           "or import with --append to number these after them"};
      }
      if (auto_seq_) seq_index = static_cast<std::size_t>(p);
      next_seq_.reset();
      next_seq_.bind(1, std::string_view(loan));
      next_seq_.step();
      const std::int64_t seq = next_seq_.integer(0);
      next_seq_.reset();
      if (seq > INT32_MAX) {
        throw CsvError{line, 0,
                       "seq: loan " + quote_value(loan) + " already has an entry numbered " +
                           std::to_string(INT32_MAX) + "; there is no number after it"};
      }
      insert_.bind(static_cast<int>(seq_index), seq);
    }
  }

  void insert(const std::vector<Field>& fields, std::size_t line) {
    try {
      insert_.step();
      insert_.reset();
    } catch (const DbError& e) {
      insert_.reset();
      if (e.code == SQLITE_CONSTRAINT_PRIMARYKEY || e.code == SQLITE_CONSTRAINT_UNIQUE) {
        throw key_->duplicate(fields, line);
      }
      if ((e.code & 0xff) == SQLITE_CONSTRAINT) {
        throw CsvError{line, 0, std::string("the book refused the row: ") + e.what()};
      }
      throw;  // the book failed, not the row
    }
  }

  // Whether loan had schedule entries before this import (recorded on its first row here).
  bool loan_had_entries(const std::string& loan) {
    seen_loan_.reset();
    seen_loan_.bind(1, std::string_view(loan));
    if (seen_loan_.step()) {
      const bool had = seen_loan_.integer(0) != 0;
      seen_loan_.reset();
      return had;
    }
    seen_loan_.reset();
    see_loan_.reset();
    see_loan_.bind(1, std::string_view(loan));
    see_loan_.step();
    see_loan_.reset();
    return loan_had_entries(loan);
  }

  Db& db_;
  const TableDef& table_;
  std::vector<const Column*> cols_;
  std::vector<std::unique_ptr<Stmt>> refs_;
  Stmt insert_;
  Stmt next_seq_;
  Stmt seen_loan_, see_loan_;
  std::optional<KeyCheck> key_;
  bool auto_seq_ = false;
  bool tracks_loans_ = false;
  const ImportOptions& options_;
};

std::string location(std::string_view file, const CsvError& e) {
  std::string s(file);
  s += ":" + std::to_string(e.line);
  if (e.column) s += ":" + std::to_string(e.column);
  return s;
}

}  // namespace

namespace {

Result<std::size_t> import_source(Db& db, std::string_view table, Source& text,
                                  std::string_view file_label,
                                  const ImportOptions& options) noexcept {
  try {
    const TableDef* t = find_table(table);
    if (!t) {
      std::string names;
      for (const TableDef& d : importable_tables()) {
        names += names.empty() ? "" : ", ";
        names += d.name;
      }
      return bad_input("unknown table " + quote_value(table) + " (tables: " + names + ")");
    }
    // A transaction of its own, so that a rejected file leaves the book's bytes as they were;
    // a savepoint inside the caller's transaction when there is one.
    const bool own = sqlite3_get_autocommit(db.get()) != 0;
    db.exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT tarvo_import");
    try {
      Importer imp(db, *t, options);
      const std::size_t rows = imp.run(text);
      db.exec(own ? "COMMIT" : "RELEASE tarvo_import");
      return rows;
    } catch (...) {
      sqlite3_exec(db.get(), own ? "ROLLBACK" : "ROLLBACK TO tarvo_import; RELEASE tarvo_import",
                   nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const CsvError& e) {
    return bad_input(location(file_label, e) + ": " + e.what);
  } catch (const DbError& e) {
    if (book_failed(e)) {
      return failure(options.book + ": cannot import: " + describe_book_failure(options.book, e) +
                     "; nothing imported");
    }
    return bad_input(std::string(file_label) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return bad_input(std::string(file_label) + ": out of memory");
  } catch (const std::exception& e) {
    return bad_input(std::string(file_label) + ": " + e.what());
  }
}

}  // namespace

Result<std::size_t> import_csv(Db& db, std::string_view table, std::string_view text,
                               std::string_view file_label, const ImportOptions& options) noexcept {
  MemorySource src(text);
  return import_source(db, table, src, file_label, options);
}

Result<std::size_t> import_csv_file(Db& db, std::string_view table, const std::string& path,
                                    const ImportOptions& options) noexcept {
  try {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return bad_input(path + ": no such file");
    if (!S_ISREG(st.st_mode)) return bad_input(path + ": not a regular file");
    FileSource file(path);
    if (options.encoding.empty()) return import_source(db, table, file, path, options);
    ConvertingSource converted(file, options.encoding);
    return import_source(db, table, converted, path, options);
  } catch (const SourceError& e) {
    return bad_input(path + ": " + e.what());
  } catch (const std::exception& e) {
    return bad_input(path + ": " + e.what());
  }
}

}  // namespace tarvo::app
