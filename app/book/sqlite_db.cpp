#include "app/book/sqlite_db.h"

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/book/book_vfs.h"
#include "app/book/call_form.h"
#include "app/book/trace_record.h"

namespace tarvo::app {

namespace {

// Where SQLite makes its temporary files, as it picks the folder (asked of SQLite itself: the
// name it would give a new one), with the variable that named it.
std::string temp_folder(sqlite3* db) {
  char* name = nullptr;
  std::string folder;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_TEMPFILENAME, &name) == SQLITE_OK && name) {
    folder = name;
    sqlite3_free(name);
    const std::size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "" : folder.substr(0, slash == 0 ? 1 : slash);
  }
  if (folder.empty()) return "SQLite's temporary folder";
  for (const char* var : {"SQLITE_TMPDIR", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && folder == v) return "the temporary folder " + folder + " (" + var + ")";
  }
  return "the temporary folder " + folder;
}

// SQLite's message, and for a failure of the file system what the system said ("disk I/O
// error (File too large)"), which tells a full disk from a file-size limit from a folder; and
// whose file failed when it was not the book's (book_vfs.h).
std::string message(sqlite3* db, int code, const char* msg) {
  std::string m = msg;
  const int primary = code & 0xff;
  // Taken at every failure, so that a note never outlives the failure it belongs to.
  const std::optional<FileFault> fault = take_file_fault(primary);
  // Past the busy wait (Db): another connection holds the book's write lock.
  if (primary == SQLITE_BUSY) {
    return "another tarvo command is writing the book; try again (" + m + ")";
  }
  if (db && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_FULL)) {
    if (fault && !fault->wal.empty()) {
      return fault->wal + " appeared beside the book: tarvo keeps no WAL and does not read " +
             "the book through one; remove it and run this again";
    }
    const int e = sqlite3_system_errno(db);
    rlimit limit{};
    if (e != 0) {
      m += std::string(" (") + std::strerror(e) + ")";
    } else if (primary != SQLITE_CANTOPEN && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
               limit.rlim_cur != RLIM_INFINITY) {
      // A write past the file-size limit fails with EFBIG, which SQLite does not keep.
      m +=
          " (files may not grow past " + std::to_string(limit.rlim_cur) + " bytes here: ulimit -f)";
    }
    if (fault) {
      return "a temporary file of SQLite in " + temp_folder(db) + " failed, not the book: " + m +
             "; SQLITE_TMPDIR or TMPDIR names another folder for its sorts and temporary tables";
    }
  }
  return m;
}

[[noreturn]] void fail(sqlite3* db, int rc) {
  throw DbError(rc, db ? message(db, rc, sqlite3_errmsg(db)) : sqlite3_errstr(rc));
}

}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
}

Stmt::~Stmt() {
  if (s_) sqlite3_finalize(s_);
}

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    if (s_) sqlite3_finalize(s_);
    db_ = o.db_;
    s_ = o.s_;
    o.s_ = nullptr;
  }
  return *this;
}

Stmt& Stmt::bind(int i, std::string_view v) {
  const int rc = sqlite3_bind_text64(s_, i, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind_blob(int i, std::span<const std::uint8_t> v) {
  const int rc = sqlite3_bind_blob64(s_, i, v.empty() ? "" : static_cast<const void*>(v.data()),
                                     v.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind_view(int i, std::string_view v) {
  const int rc =
      sqlite3_bind_text64(s_, i, v.empty() ? "" : v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind_blob_view(int i, std::span<const std::uint8_t> v) {
  const int rc = sqlite3_bind_blob64(s_, i, v.empty() ? "" : static_cast<const void*>(v.data()),
                                     v.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind(int i, double v) {
  const int rc = sqlite3_bind_double(s_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind(int i, std::int64_t v) {
  const int rc = sqlite3_bind_int64(s_, i, v);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind_null(int i) {
  const int rc = sqlite3_bind_null(s_, i);
  if (rc != SQLITE_OK) fail(db_, rc);
  return *this;
}

Stmt& Stmt::bind_or_null(int i, const std::optional<std::string>& v) {
  return v ? bind(i, std::string_view(*v)) : bind_null(i);
}

bool Stmt::step() {
  const int rc = sqlite3_step(s_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const int ext = sqlite3_extended_errcode(db_);
  std::string msg = message(db_, ext, sqlite3_errmsg(db_));
  sqlite3_reset(s_);
  throw DbError(ext, msg);
}

void Stmt::reset() {
  sqlite3_reset(s_);
}

std::span<const std::uint8_t> Stmt::blob(int col) const {
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
  if (!p) return {};
  return {p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))};
}

Db::Db(const std::string& path, int flags) {
  // SQLite counts the memory it holds under one mutex of the process, taken on every
  // allocation: threads reading the book through connections of their own would wait for
  // each other there. Nothing reads the count, so it is not kept (a setting SQLite takes only
  // before its first connection; later it is refused and changes nothing).
  static const bool uncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)uncounted;
  // A Db is used by one thread at a time, so SQLite's per-connection mutex only costs: it
  // is taken on every step and every column read.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, book_vfs());
  if (rc != SQLITE_OK) {
    std::string msg = db_ ? message(db_, rc, sqlite3_errmsg(db_)) : sqlite3_errstr(rc);
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    throw DbError(rc, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, 5000);
  // What a book holds is data, never code: triggers and views do not run even in a file that
  // has them (open_book() refuses such a file anyway), the SQL functions that the schema may
  // call are only the harmless ones, and the schema cannot be edited by hand through this
  // connection.
  struct Setting {
    int op, value;
    const char* name;
  };
  static constexpr Setting kSettings[] = {
      {SQLITE_DBCONFIG_DEFENSIVE, 1, "defensive mode"},
      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, "trusted_schema"},
      {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, "triggers"},
      {SQLITE_DBCONFIG_ENABLE_VIEW, 0, "views"},
  };
  for (const Setting& c : kSettings) {
    int now = -1;
    if (sqlite3_db_config(db_, c.op, c.value, &now) != SQLITE_OK || now != c.value) {
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError(SQLITE_MISUSE, std::string("cannot set SQLite's ") + c.name);
    }
  }
  try {
    add_trace_functions(db_);  // the book's own record of a call, read by its queries
    add_call_functions(db_);
  } catch (...) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

Db::~Db() {
  if (db_) sqlite3_close_v2(db_);
}

Db& Db::operator=(Db&& o) noexcept {
  if (this != &o) {
    if (db_) sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

void Db::exec(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const int ext = sqlite3_extended_errcode(db_);
    std::string msg = message(db_, ext, err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    throw DbError(ext, msg);
  }
}

std::int64_t pragma_value(Db& db, const char* pragma) {
  Stmt q(db.get(), pragma);
  q.step();
  return q.integer(0);
}

bool has_rows(Db& db, std::string_view table) {
  Stmt q(db.get(), "SELECT EXISTS (SELECT 1 FROM " + ident(table) + ")");
  return q.step() && q.integer(0) != 0;
}

Transaction::Transaction(Db& db, Lock lock) : db_(db) {
  db_.exec(lock == Lock::write ? "BEGIN IMMEDIATE" : "BEGIN");
  open_ = true;
}

Transaction::~Transaction() {
  if (open_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit(std::string_view then) {
  try {
    db_.exec("COMMIT");
  } catch (const DbError& e) {
    // The commit waits for the readers of the book to finish; past the busy wait, they are
    // the ones that hold it.
    if ((e.code & 0xff) != SQLITE_BUSY) throw DbError(e.code, e.what() + std::string(then));
    throw DbError(e.code, "another tarvo command is reading the book; try again (" +
                              std::string(sqlite3_errstr(e.code)) + ")" + std::string(then));
  }
  open_ = false;
}

}  // namespace tarvo::app
