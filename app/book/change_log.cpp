// The session extension's declarations come with these two: the system's SQLite is built with
// both (the book needs nothing else of them).
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "app/book/change_log.h"

#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/book/book.h"
#include "app/book/book_time.h"

namespace tarvo::app {

namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK)
    throw DbError(rc, sqlite3_errstr(rc) + std::string(" (") + sqlite3_errmsg(db) + ")");
}

nlohmann::json value_json(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return sqlite3_value_int64(v);
    case SQLITE_FLOAT:
      return sqlite3_value_double(v);
    case SQLITE_TEXT:
      return std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                         static_cast<std::size_t>(sqlite3_value_bytes(v)));
    case SQLITE_BLOB: {
      // A run's records as it loaded them: the bytes in hex, under a key that no other value
      // takes.
      static constexpr char kHex[] = "0123456789abcdef";
      const auto* b = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      std::string hex;
      for (int i = 0; i < sqlite3_value_bytes(v); ++i) {
        hex += kHex[b[i] >> 4];
        hex += kHex[b[i] & 15];
      }
      return {{"blob", hex}};
    }
    default:
      return nullptr;
  }
}

// One row of a changeset as changed_rows keeps it.
struct RowImage {
  std::string table;
  nlohmann::json key = nlohmann::json::array();
  nlohmann::json before, after;  // null: no such row
  std::optional<std::string> loan;
};

RowImage image(sqlite3_changeset_iter* it, sqlite3* db, const LoggedTable& t) {
  const char* name = nullptr;
  int ncols = 0, op = 0, indirect = 0;
  check(db, sqlite3changeset_op(it, &name, &ncols, &op, &indirect));
  unsigned char* pk = nullptr;
  check(db, sqlite3changeset_pk(it, &pk, &ncols));
  RowImage r;
  r.table = name;
  const bool has_old = op != SQLITE_INSERT, has_new = op != SQLITE_DELETE;
  if (has_old) r.before = nlohmann::json::object();
  if (has_new) r.after = nlohmann::json::object();
  for (int c = 0; c < ncols; ++c) {
    const std::string& col = t.columns[static_cast<std::size_t>(c)];
    sqlite3_value* old_v = nullptr;
    sqlite3_value* new_v = nullptr;
    if (has_old) check(db, sqlite3changeset_old(it, c, &old_v));
    if (has_new) check(db, sqlite3changeset_new(it, c, &new_v));
    if (pk[c]) {
      const nlohmann::json k = value_json(old_v ? old_v : new_v);
      r.key.push_back(k);
      if (col == "loan" && k.is_string()) r.loan = k.get<std::string>();
      // The key is in the row of an insert or a removal as every other column is.
      if (op == SQLITE_UPDATE) continue;
    }
    // Of an update, only the columns that changed carry a value.
    if (old_v) r.before[col] = value_json(old_v);
    if (new_v) r.after[col] = value_json(new_v);
    // A run's row names its loan outside its key.
    if (!r.loan && col == "loan" && (old_v || new_v)) {
      const nlohmann::json l = value_json(old_v ? old_v : new_v);
      if (l.is_string()) r.loan = l.get<std::string>();
    }
  }
  if (!r.loan && r.table == "loans" && !r.key.empty()) r.loan = r.key[0].get<std::string>();
  return r;
}

std::optional<std::string> text_or_null(const nlohmann::json& j) {
  if (j.is_null()) return std::nullopt;
  return j.dump();
}

std::optional<std::int64_t> max_id(Db& db, const char* sql) {
  Stmt q(db.get(), sql);
  if (!q.step() || q.is_null(0)) return std::nullopt;
  return q.integer(0);
}

void bind_opt(Stmt& s, int i, const std::optional<std::int64_t>& v) {
  if (v) {
    s.bind(i, *v);
  } else {
    s.bind_null(i);
  }
}

void attach(sqlite3_session* session, sqlite3* db, std::string_view table) {
  const int rc = sqlite3session_attach(session, std::string(table).c_str());
  if (rc != SQLITE_OK) {
    sqlite3session_delete(session);
    check(db, rc);
  }
}

}  // namespace

LoggedTable logged_table(Db& db, std::string_view name) {
  LoggedTable t;
  t.name = name;
  Stmt q(db.get(), "SELECT name, pk FROM pragma_table_info(?1) ORDER BY cid");
  q.bind(1, name);
  std::map<std::int64_t, std::string> key;
  while (q.step()) {
    t.columns.emplace_back(q.text(0));
    if (q.integer(1) > 0) key[q.integer(1)] = t.columns.back();
  }
  for (auto& [i, c] : key) t.key.push_back(std::move(c));
  return t;
}

ChangeRecorder::ChangeRecorder(Db& db, std::string command)
    : db_(db), command_(std::move(command)) {
  check(db_.get(), sqlite3session_create(db_.get(), "main", &session_));
  for (const TableDef& t : importable_tables()) attach(session_, db_.get(), t.name);
  for (std::string_view t : kLoggedBesideInputs) attach(session_, db_.get(), t);
}

ChangeRecorder::~ChangeRecorder() {
  sqlite3session_delete(session_);
}

ChangeSetWritten ChangeRecorder::write(std::string_view summary, std::int64_t undoes) {
  int size = 0;
  void* bytes = nullptr;
  check(db_.get(), sqlite3session_changeset(session_, &size, &bytes));
  const std::unique_ptr<void, decltype(&sqlite3_free)> owned(bytes, &sqlite3_free);
  // What this writes is not watched: the log is not an input.
  sqlite3session_enable(session_, 0);
  ChangeSetWritten w;
  if (size == 0) return w;
  Stmt set(db_.get(),
           "INSERT INTO change_sets (at, command, summary, rows, last_run, last_close, reopens, "
           "undoes) VALUES (?1, ?2, ?3, 0, ?4, ?5, "
           "(SELECT count(*) FROM closes WHERE reopened_at IS NOT NULL), ?6)");
  set.bind(1, std::string_view(book_time_now()))
      .bind(2, std::string_view(command_))
      .bind(3, summary);
  bind_opt(set, 4, max_id(db_, "SELECT max(id) FROM runs"));
  bind_opt(set, 5, max_id(db_, "SELECT max(id) FROM closes"));
  bind_opt(set, 6, undoes ? std::optional<std::int64_t>(undoes) : std::nullopt);
  set.step();
  w.id = sqlite3_last_insert_rowid(db_.get());
  Stmt row(db_.get(),
           "INSERT INTO changed_rows (change_set, seq, table_name, loan, row_key, before_row, "
           "after_row) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  sqlite3_changeset_iter* it = nullptr;
  check(db_.get(), sqlite3changeset_start(&it, size, bytes));
  const std::unique_ptr<sqlite3_changeset_iter, decltype(&sqlite3changeset_finalize)> iter(
      it, &sqlite3changeset_finalize);
  std::map<std::string, LoggedTable, std::less<>> tables;
  while (sqlite3changeset_next(it) == SQLITE_ROW) {
    const char* name = nullptr;
    int ncols = 0, op = 0, indirect = 0;
    check(db_.get(), sqlite3changeset_op(it, &name, &ncols, &op, &indirect));
    auto t = tables.find(std::string_view(name));
    if (t == tables.end()) t = tables.emplace(name, logged_table(db_, name)).first;
    const RowImage r = image(it, db_.get(), t->second);
    row.reset();
    row.bind(1, w.id)
        .bind(2, static_cast<std::int64_t>(++w.rows))
        .bind(3, std::string_view(r.table));
    row.bind_or_null(4, r.loan).bind(5, std::string_view(r.key.dump()));
    row.bind_or_null(6, text_or_null(r.before)).bind_or_null(7, text_or_null(r.after));
    row.step();
  }
  Stmt count(db_.get(), "UPDATE change_sets SET rows = ?2 WHERE id = ?1");
  count.bind(1, w.id).bind(2, static_cast<std::int64_t>(w.rows));
  count.step();
  return w;
}

}  // namespace tarvo::app
