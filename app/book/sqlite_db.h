// A thin RAII face over the SQLite C API: a connection, prepared statements with bound
// parameters, and a transaction guard. Failures throw DbError; the edge of each command
// (app/book_guard.h) turns it into the one message for that failure (book_failure.h).
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::app {

// A name from the book's own schema (a table or a column) as an SQL identifier, quoted, for
// the statements that take their names from the schema; values are always bound.
inline std::string ident(std::string_view name) {
  std::string s = "\"";
  for (char c : name) {
    s += c;
    if (c == '"') s += '"';
  }
  return s + "\"";
}

struct DbError : std::runtime_error {
  DbError(int code, const std::string& what) : std::runtime_error(what), code(code) {}
  int code;
};

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3* db, std::string_view sql);
  ~Stmt();
  Stmt(Stmt&& o) noexcept : db_(o.db_), s_(o.s_) { o.s_ = nullptr; }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  // Parameters count from 1. Texts are bound as bytes (SQLITE_TRANSIENT copy).
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, double v);
  Stmt& bind(int i, std::int64_t v);
  Stmt& bind_null(int i);
  // A filter given or not: its text, or NULL for `?i IS NULL OR column = ?i` to match all.
  Stmt& bind_or_null(int i, const std::optional<std::string>& v);
  Stmt& bind_blob(int i, std::span<const std::uint8_t> v);
  // The same without the copy, for the statements a run steps for every loan: the bytes of v
  // must stay as they are until the statement has been stepped and v is rebound.
  Stmt& bind_view(int i, std::string_view v);
  Stmt& bind_blob_view(int i, std::span<const std::uint8_t> v);

  // True when a row is ready, false when done. Throws DbError on failure.
  bool step();
  // Resets the statement for a new run; bindings are kept until rebound.
  void reset();

  // Columns count from 0. text() is valid until the next step() or reset(). In line: the walks
  // of a run ask it of every row.
  std::string_view text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))};
  }
  // A BLOB's bytes, valid like text().
  std::span<const std::uint8_t> blob(int col) const;
  double real(int col) const { return sqlite3_column_double(s_, col); }
  std::int64_t integer(int col) const { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* s_ = nullptr;
};

class Db {
 public:
  Db() = default;
  // flags: SQLITE_OPEN_READONLY, or SQLITE_OPEN_READWRITE (| SQLITE_OPEN_CREATE). The
  // connection is in defensive mode, with trusted_schema, triggers and views off.
  Db(const std::string& path, int flags);
  ~Db();
  Db(Db&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Db& operator=(Db&& o) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void exec(const char* sql);
  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  sqlite3* db_ = nullptr;
};

// The first value of a statement that returns one, such as "PRAGMA user_version". Throws
// DbError.
std::int64_t pragma_value(Db& db, const char* pragma);

// Whether the table (of the book's own schema) holds any row; one step, whatever its size.
bool has_rows(Db& db, std::string_view table);

// What a transaction takes of the book: the write lock at once (BEGIN IMMEDIATE), or only a
// snapshot to read (BEGIN, deferred), which lets another connection take the write lock
// meanwhile; what goes into the connection's TEMP tables takes no lock of the book.
enum class Lock { write, read };

// BEGIN on construction; ROLLBACK on destruction unless commit() ran.
class Transaction {
 public:
  explicit Transaction(Db& db, Lock lock = Lock::write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // A failure's message ends with then: what the caller's user must know of it (a run whose
  // rows are written already says that they were not posted).
  void commit(std::string_view then = {});

 private:
  Db& db_;
  bool open_ = false;
};

}  // namespace tarvo::app
