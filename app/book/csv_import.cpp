#include "app/book/csv_import.h"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "app/book/book.h"
#include "app/book/csv_source.h"
#include "app/output.h"
#include "app/quote_value.h"

namespace tarvo::app {

namespace {

struct CsvError {
  std::size_t line;
  std::size_t column;  // 0: the whole row
  std::string what;
};

struct Field {
  std::string value;
  std::size_t line;
};

// The first byte at which s is not valid UTF-8 (npos when it all is): overlong forms,
// surrogates and code points past U+10FFFF are not valid.
std::size_t invalid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (i + len > s.size()) return i;
    for (std::size_t k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

// RFC 4180 reader over a byte source, holding one block and the current record.
class CsvReader {
 public:
  explicit CsvReader(Source& src) : src_(src) {
    if (ensure(3) && std::string_view(buf_.data() + pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
  }

  // Reads the next record into fields; false at the end of the text.
  bool next(std::vector<Field>& fields, std::size_t& record_line) {
    fields.clear();
    col_ = 0;
    // Skip empty lines.
    for (;;) {
      const int c = peek();
      if (c < 0) return false;
      if (c == '\n') {
        ++pos_;
        ++line_;
      } else if (c == '\r' && peek(1) == '\n') {
        pos_ += 2;
        ++line_;
      } else {
        break;
      }
    }
    record_line = line_;
    for (;;) {
      Field f{{}, line_};
      col_ = fields.size() + 1;
      if (peek() == '"') {
        ++pos_;
        for (;;) {
          const int ch = peek();
          if (ch < 0) throw CsvError{f.line, col_, "quoted field is not closed"};
          ++pos_;
          if (ch == '"') {
            if (peek() == '"') {
              f.value += '"';
              ++pos_;
              continue;
            }
            break;
          }
          if (ch == '\n') ++line_;
          f.value += static_cast<char>(ch);
        }
        const int after = peek();
        if (after >= 0 && after != ',' && after != '\n' && !(after == '\r' && peek(1) == '\n')) {
          throw CsvError{line_, col_, "text after the closing quote of a quoted field"};
        }
      } else {
        for (int ch = peek(); ch >= 0 && ch != ',' && ch != '\n'; ch = peek()) {
          if (ch == '\r') {
            if (peek(1) == '\n') break;
            throw CsvError{line_, col_, "carriage return inside an unquoted field"};
          }
          if (ch == '"') throw CsvError{line_, col_, "quote inside an unquoted field"};
          f.value += static_cast<char>(ch);
          ++pos_;
        }
      }
      check_utf8(f);
      fields.push_back(std::move(f));
      const int end = peek();
      if (end < 0) return true;
      if (end == ',') {
        ++pos_;
        continue;
      }
      // End of line: LF or CRLF.
      pos_ += end == '\r' ? 2 : 1;
      ++line_;
      return true;
    }
  }

 private:
  // Text that is not UTF-8 would reach every output as U+FFFD: two names would print alike.
  void check_utf8(const Field& f) const {
    const std::size_t bad = invalid_utf8(f.value);
    if (bad == std::string::npos) return;
    const std::string_view before = std::string_view(f.value).substr(0, bad);
    std::size_t line = f.line, chars = 1;
    for (std::size_t i = 0; i < before.size(); ++i) {
      if (before[i] == '\n') {
        ++line;
        chars = 1;
      } else if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) {
        ++chars;
      }
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(f.value[bad]));
    throw CsvError{line, col_,
                   std::string("not valid UTF-8: byte ") + hex + " at character " +
                       std::to_string(chars) +
                       " of the field (a file in another encoding: --encoding, e.g. latin1 or "
                       "cp1252)"};
  }

  // The byte k places ahead, or -1 past the end of the text.
  int peek(std::size_t k = 0) {
    if (pos_ + k >= end_ && !ensure(k + 1)) return -1;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }

  // At least n bytes from pos_ in the buffer, unless the text ends first.
  bool ensure(std::size_t n) {
    while (end_ - pos_ < n) {
      if (at_end_) return false;
      if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      std::size_t got = 0;
      try {
        got = src_.read(buf_.data() + end_, buf_.size() - end_);
      } catch (const SourceError& e) {
        throw CsvError{line_, col_, e.what()};
      }
      if (got == 0) at_end_ = true;
      end_ += got;
    }
    return true;
  }

  Source& src_;
  std::array<char, 1 << 16> buf_{};
  std::size_t pos_ = 0, end_ = 0;
  bool at_end_ = false;
  std::size_t line_ = 1;
  std::size_t col_ = 0;  // the field being read, for messages
};

enum class Value { text, real, integer, null };

struct Bound {
  Value kind = Value::null;
  std::string text;
  double real = 0;
  std::int64_t integer = 0;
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
    prepare_key_check();
    refs_.resize(cols_.size());
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (!cols_[i]->ref_table.empty()) {
        refs_[i] = std::make_unique<Stmt>(
            db_.get(), "SELECT 1 FROM " + std::string(cols_[i]->ref_table) + " WHERE " +
                           std::string(cols_[i]->ref_column) + " = ?");
      }
    }
  }

  // The host compares texts blank-padded: to it "PR-1" and "PR-1 " are one loan, and a text
  // of blanks is empty. The book compares keys and joins exactly, so a value that rows are
  // matched by (a key, a reference, a join) is refused with blanks at its end: it would be a
  // second loan beside the first, or a reference that finds nothing.
  bool matched_by(const Column& c) const {
    if (!c.ref_table.empty()) return true;
    for (std::string_view k : table_.key) {
      if (k == c.name) return true;
    }
    for (std::string_view k : table_.joined) {
      if (k == c.name) return true;
    }
    return false;
  }

  // A key equal, blank-padded, to one in the book is the same key (a book edited by other
  // means may hold keys with blanks at their end). One range of the key's index is searched:
  // the texts from the value to the value followed by the field's width of blanks.
  void prepare_key_check() {
    // Two searches, each a seek in the key's index: the first column equal and the others
    // blank-padded; or the first column longer by blanks only (which a book edited by other
    // means may hold) and the others blank-padded. A range over the first column alone would
    // scan every row with the same first column: all the book-wide settings, say.
    std::string exact_first, padded_first, rest;
    int p = 0;
    for (std::string_view k : table_.key) {
      const Column* col = nullptr;
      for (const Column& c : table_.columns) {
        if (c.name == k) col = &c;
      }
      key_cols_.push_back(-1);
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i] == col) key_cols_.back() = static_cast<int>(i);
      }
      const std::string name(k);
      const std::string q = "?" + std::to_string(++p);
      const std::string padded = q + " || '" + std::string(col->max_len, ' ') + "'";
      const std::string trimmed = "rtrim(" + name + ", ' ') = " + q;
      if (p == 1) {
        exact_first = name + " = " + q;
        padded_first = name + " > " + q + " AND " + name + " <= " + padded + " AND " + trimmed;
      } else if (col->type == ColumnType::text) {
        rest += " AND " + name + " >= " + q + " AND " + name + " <= " + padded + " AND " + trimmed;
      } else {
        rest += " AND " + name + " = " + q;
      }
    }
    const std::string from = "SELECT 1 FROM " + std::string(table_.name) + " WHERE ";
    key_taken_ = Stmt(db_.get(), from + exact_first + rest + " UNION ALL " + from + padded_first +
                                     rest + " LIMIT 1");
  }

  // Whether the row's key is one of the book's, blank-padded; false when it is numbered here.
  bool key_taken(const std::vector<Bound>& values) {
    key_taken_.reset();
    for (std::size_t k = 0; k < key_cols_.size(); ++k) {
      const int p = static_cast<int>(k) + 1;
      if (key_cols_[k] < 0) {
        if (table_.key[k] == table_.rules.numbered) return false;  // numbered after the last
        key_taken_.bind(p, std::string_view());                    // a text key left out: empty
        continue;
      }
      const Bound& b = values[static_cast<std::size_t>(key_cols_[k])];
      if (b.kind == Value::null) return false;
      if (b.kind == Value::integer) {
        key_taken_.bind(p, b.integer);
      } else {
        key_taken_.bind(p, std::string_view(b.text));
      }
    }
    const bool taken = key_taken_.step();
    key_taken_.reset();
    return taken;
  }

  Bound parse(const Column& c, const Field& f, std::size_t col) {
    // A text cell that tarvo's own CSV output marked as "not a formula" reads as it was.
    const std::string v(c.type == ColumnType::text ? csv_unguard(f.value) : f.value);
    auto err = [&](const std::string& what) {
      return CsvError{f.line, col, std::string(c.name) + ": " + what};
    };
    Bound b;
    const bool blanks_only = !v.empty() && v.find_first_not_of(' ') == std::string::npos;
    if (c.type == ColumnType::text && blanks_only && (c.required || matched_by(c))) {
      if (c.required) throw err("only blanks, but a value is required");
      throw err("only blanks, which the host reads as empty: leave it empty");
    }
    if (c.type == ColumnType::text && !v.empty() && v.back() == ' ' && matched_by(c)) {
      throw err("blanks at the end of " + quote_value(v) + ", which the host reads as " +
                quote_value(v.substr(0, v.find_last_not_of(' ') + 1)) +
                ": rows are matched by this column, so remove them");
    }
    if (v.empty()) {
      if (c.required) throw err("empty, but a value is required");
      switch (c.type) {
        case ColumnType::text:
          b.kind = Value::text;
          break;
        case ColumnType::real:
          b.kind = Value::real;
          break;
        case ColumnType::integer:
          b.kind = Value::integer;
          break;
        case ColumnType::date:
          b.kind = Value::null;
          break;
      }
      if (c.name == table_.rules.numbered) b.kind = Value::null;  // numbered after the last
      return b;
    }
    switch (c.type) {
      case ColumnType::text:
        if (v.find('\0') != std::string::npos) throw err("text holds a NUL byte");
        if (v.size() > c.max_len) {
          const std::string_view head = value_head(v);
          throw err("text " + quote_text(head) + (head.size() < v.size() ? "\u2026" : "") + " is " +
                    std::to_string(v.size()) + " bytes long, more than the field's " +
                    std::to_string(c.max_len));
        }
        b.kind = Value::text;
        b.text = v;
        break;
      case ColumnType::real: {
        double d = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(d)) {
          throw err("not a finite real: " + quote_value(v));
        }
        b.kind = Value::real;
        b.real = d;
        break;
      }
      case ColumnType::integer: {
        std::int64_t i = 0;
        const auto r = std::from_chars(v.data(), v.data() + v.size(), i);
        if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
          throw err("not an integer: " + quote_value(v));
        }
        if (i < c.min || i > c.max) {
          throw err("integer " + v + " is outside " + std::to_string(c.min) + " to " +
                    std::to_string(c.max));
        }
        b.kind = Value::integer;
        b.integer = i;
        break;
      }
      case ColumnType::date:
        if (!parse_iso_date(v))
          throw err("not a date YYYY-MM-DD naming a real day: " + quote_value(v));
        b.kind = Value::text;
        b.text = v;
        break;
    }
    return b;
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
    // References.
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
    if (key_taken(values)) throw duplicate_key(fields, line);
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
    try {
      insert_.step();
      insert_.reset();
    } catch (const DbError& e) {
      insert_.reset();
      if (e.code == SQLITE_CONSTRAINT_PRIMARYKEY || e.code == SQLITE_CONSTRAINT_UNIQUE) {
        throw duplicate_key(fields, line);
      }
      if ((e.code & 0xff) == SQLITE_CONSTRAINT) {
        throw CsvError{line, 0, std::string("the book refused the row: ") + e.what()};
      }
      throw;  // the book failed, not the row
    }
  }

  CsvError duplicate_key(const std::vector<Field>& fields, std::size_t line) const {
    std::string key;
    std::size_t col = 0;
    for (std::string_view k : table_.key) {
      for (std::size_t i = 0; i < cols_.size(); ++i) {
        if (cols_[i]->name != k) continue;
        if (col == 0) col = i + 1;
        key += (key.empty() ? "" : ", ") + std::string(k) + " " + quote_value(fields[i].value);
      }
    }
    return CsvError{line, col, "key already in the book or earlier in the file: " + key};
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
  Stmt key_taken_;
  std::vector<int> key_cols_;  // per key column, its index in cols_, or -1 when left out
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
