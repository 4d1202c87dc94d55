#include "app/book/csv_import.h"

#include <algorithm>
#include <set>

#include <sys/stat.h>

#include <array>
#include <cctype>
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

// The bad rows of a file: the first kBadRowsNamed, and how many more.
struct BadRows {
  std::vector<CsvError> first;
  std::size_t more = 0;
};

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

  // Every bad row is found, not only the first: the file is read to its end (unless the
  // CSV text itself cannot be read further), and nothing is kept when any row was bad.
  std::size_t run(Source& text) {
    CsvReader reader(text, options_.delimiter);
    if (options_.decimal_comma && reader.delimiter() == ',') {
      throw CsvError{1, 0,
                     "with --decimal-comma the fields cannot be separated by commas: "
                     "separate them by semicolons or tabs (--delimiter)"};
    }
    std::vector<Field> fields, kept;
    std::size_t line = 0;
    if (!reader.next(fields, line)) throw CsvError{1, 0, "no header row"};
    header(fields, line);
    std::size_t rows = 0;
    for (;;) {
      try {
        if (!reader.next(fields, line)) break;
      } catch (CsvError& e) {
        bad(std::move(e));
        break;  // the text cannot be read past this point
      }
      try {
        row(fields, kept, line);
      } catch (CsvError& e) {
        bad(std::move(e));
      }
      ++rows;
    }
    if (!bad_.empty()) throw BadRows{std::move(bad_), more_bad_};
    return rows;
  }

 private:
  void bad(CsvError e) {
    if (bad_.size() < kBadRowsNamed) {
      bad_.push_back(std::move(e));
    } else {
      ++more_bad_;
    }
  }

  // A header name as it is compared: blanks around it dropped, in lower case.
  static std::string header_name(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    s = s.substr(b, s.find_last_not_of(" \t") - b + 1);
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }

  void header(const std::vector<Field>& fields, std::size_t line) {
    if (options_.mode == ImportMode::replace &&
        (table_.key.empty() || table_.key.front() != "loan" || table_.name == "loans")) {
      throw CsvError{line, 0,
                     "--replace is for the tables of rows per loan (schedule, balances), not " +
                         std::string(table_.name)};
    }
    header_fields_ = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string name = header_name(fields[i].value);
      bool ignored = false;
      for (const std::string& ig : options_.ignore_columns)
        ignored = ignored || header_name(ig) == name;
      if (ignored) continue;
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
    for (const Column& c : table_.columns) {
      if (!c.required) continue;
      bool found = false;
      for (const Column* seen : cols_) found = found || seen == &c;
      // With --update, only a row that is new needs them (checked row by row).
      const bool is_key =
          std::find(table_.key.begin(), table_.key.end(), c.name) != table_.key.end();
      if (!found && options_.mode == ImportMode::update && !is_key) {
        missing_for_new_.push_back(c.name);
        continue;
      }
      if (!found) throw CsvError{line, 0, "missing required column " + quote_text(c.name)};
    }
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
    return parse_cell(
        c, f, col,
        {matched_by(table_, c), c.name == table_.rules.numbered, options_.decimal_comma});
  }

  // The fields of the columns imported (the ignored ones left out); a problem is reported
  // at the column's place in the file.
  void row(const std::vector<Field>& all, std::vector<Field>& fields, std::size_t line) {
    if (all.size() != header_fields_) {
      throw CsvError{line, 0,
                     "expected " + std::to_string(header_fields_) + " fields, found " +
                         std::to_string(all.size())};
    }
    fields.clear();
    for (std::size_t i : field_of_) fields.push_back(all[i]);
    try {
      checked_row(fields, line);
    } catch (CsvError& e) {
      if (e.column > 0 && e.column <= field_of_.size()) e.column = field_of_[e.column - 1] + 1;
      throw;
    }
  }

  void checked_row(const std::vector<Field>& fields, std::size_t line) {
    std::vector<Bound> values;
    values.reserve(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      values.push_back(parse(*cols_[i], fields[i], i + 1));
    }
    check_references(fields, values);
    check_order(fields, values);
    if (options_.mode == ImportMode::replace) clear_loan(values);
    if (options_.mode != ImportMode::insert) once_in_file(fields, values, line);
    if (options_.mode == ImportMode::update) {
      switch (existing(values)) {
        case Existing::same:
          ++counts_.unchanged;
          return;
        case Existing::different:
          ++counts_.updated;
          update(values, line);
          return;
        case Existing::none:
          if (!missing_for_new_.empty()) {
            throw CsvError{line, 0,
                           "key " + quote_value(fields[key_pos_.front()].value) +
                               " is not in the book, and a new row needs the column " +
                               quote_text(missing_for_new_.front())};
          }
          if (key_->taken(values)) throw key_->duplicate(fields, line);
          ++counts_.inserted;
          break;
      }
    } else {
      if (key_->taken(values)) throw key_->duplicate(fields, line);
      ++counts_.inserted;
    }
    bind_row(fields, values, line);
    insert(fields, line);
  }

 public:
  const ImportCounts& counts() const { return counts_; }

 private:
  // The key's columns in the header, in key order; every one must be there.
  std::vector<std::size_t> key_positions(std::size_t line, const char* mode) const {
    std::vector<std::size_t> pos;
    for (std::string_view k : table_.key) {
      std::size_t at = cols_.size();
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i]->name == k) at = i;
      }
      if (at == cols_.size()) {
        throw CsvError{
            line, 0,
            std::string(mode) + " needs the key column " + quote_text(k) + " in the header"};
      }
      pos.push_back(at);
    }
    return pos;
  }

  void prepare_update(std::size_t line) {
    key_pos_ = key_positions(line, "--update");
    std::string where, same;
    for (std::size_t k = 0; k < key_pos_.size(); ++k) {
      where += (k ? " AND " : "") + std::string(cols_[key_pos_[k]]->name) + " = ?" +
               std::to_string(k + 1);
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
  }

  void prepare_replace(std::size_t line) {
    if (table_.rules.numbered.empty()) {
      key_pos_ = key_positions(line, "--replace");
    } else {
      // The numbered key column may be left out: the loan's rows are numbered from 1 again.
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i]->name == "loan") key_pos_ = {i};
      }
    }
    clear_ = Stmt(db_.get(), "DELETE FROM " + std::string(table_.name) + " WHERE loan = ?1");
  }

  static void bind_value(Stmt& s, int p, const Bound& b) {
    switch (b.kind) {
      case Value::text:
        s.bind(p, std::string_view(b.text));
        break;
      case Value::real:
        s.bind(p, b.real);
        break;
      case Value::integer:
        s.bind(p, b.integer);
        break;
      case Value::null:
        s.bind_null(p);
        break;
    }
  }

  enum class Existing { none, same, different };
  Existing existing(const std::vector<Bound>& values) {
    existing_.reset();
    int p = 1;
    for (std::size_t k : key_pos_) bind_value(existing_, p++, values[k]);
    for (std::size_t i : value_pos_) bind_value(existing_, p++, values[i]);
    Existing e = Existing::none;
    if (existing_.step()) e = existing_.integer(0) != 0 ? Existing::same : Existing::different;
    existing_.reset();
    return e;
  }

  void update(const std::vector<Bound>& values, std::size_t line) {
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
  void clear_loan(const std::vector<Bound>& values) {
    const std::string& loan = values[key_pos_.front()].text;
    if (!cleared_.insert(loan).second) return;
    clear_.reset();
    clear_.bind(1, std::string_view(loan));
    clear_.step();
    counts_.removed += static_cast<std::size_t>(sqlite3_changes(db_.get()));
    ++counts_.loans;
  }

  // A key given twice would silently win over itself: refused.
  void once_in_file(const std::vector<Field>& fields, const std::vector<Bound>& values,
                    std::size_t line) {
    if (key_pos_.size() < table_.key.size()) return;  // numbered here: never twice
    std::string key;
    for (std::size_t k : key_pos_) {
      const Bound& b = values[k];
      key += b.kind == Value::integer ? std::to_string(b.integer) : b.text;
      key += '\0';
    }
    if (!seen_keys_.insert(std::move(key)).second) {
      throw CsvError{line, key_pos_.front() + 1,
                     "key given twice in the file: " + quote_value(fields[key_pos_.front()].value)};
    }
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
  std::size_t header_fields_ = 0;
  std::vector<std::size_t> field_of_;  // per imported column, its field in the file
  std::vector<CsvError> bad_;
  std::size_t more_bad_ = 0;
  const ImportOptions& options_;
  // update and replace
  std::vector<std::size_t> key_pos_, value_pos_;
  Stmt existing_, clear_, update_;
  std::set<std::string> cleared_, seen_keys_;
  std::vector<std::string_view> missing_for_new_;  // update: required columns the file left out
  ImportCounts counts_;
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
      if (options.counts) *options.counts = imp.counts();
      return rows;
    } catch (...) {
      sqlite3_exec(db.get(), own ? "ROLLBACK" : "ROLLBACK TO tarvo_import; RELEASE tarvo_import",
                   nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const CsvError& e) {
    return bad_input(location(file_label, e) + ": " + e.what);
  } catch (const BadRows& b) {
    if (b.first.size() == 1 && b.more == 0) {
      return bad_input(location(file_label, b.first[0]) + ": " + b.first[0].what);
    }
    Failure f = bad_input(std::string(file_label) + ": " + std::to_string(b.first.size() + b.more) +
                          " bad rows; nothing imported");
    for (const CsvError& e : b.first) f.details.push_back(location(file_label, e) + ": " + e.what);
    if (b.more) f.details.push_back("and " + std::to_string(b.more) + " more");
    return f;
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
    if (path == "-") {
      const std::string label = "standard input";
      FileSource in(stdin);
      if (options.encoding.empty()) return import_source(db, table, in, label, options);
      ConvertingSource converted(in, options.encoding);
      return import_source(db, table, converted, label, options);
    }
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
