// The session extension's declarations come with these two: the system's SQLite is built with
// both (the book needs nothing else of them).
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "app/book/change_log.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <optional>

#include "app/book/book.h"
#include "app/book/book_time.h"
#include "app/book/close_change_set.h"

namespace tarvo::app {

namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK)
    throw DbError(rc, sqlite3_errstr(rc) + std::string(" (") + sqlite3_errmsg(db) + ")");
}

// The log writes each value as JSON text itself, into buffers that every row reuses: an
// import of millions of rows writes that many rows of the log, and building a JSON object of
// each first cost more than the import.
void append_text(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A real as its shortest text that reads back as the same double, with a point when it has
// none, so that it reads back as a real and not an integer.
void append_real(std::string& out, double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out += t;
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_value(std::string& out, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
      out.append(buf, r.ptr);
      return;
    }
    case SQLITE_FLOAT:
      append_real(out, sqlite3_value_double(v));
      return;
    case SQLITE_TEXT:
      append_text(out, std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                        static_cast<std::size_t>(sqlite3_value_bytes(v))));
      return;
    case SQLITE_BLOB: {
      // A run's records as it loaded them: the bytes in hex, under a key that no other value
      // takes.
      static constexpr char kHex[] = "0123456789abcdef";
      const auto* b = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      out += "{\"blob\":\"";
      for (int i = 0; i < sqlite3_value_bytes(v); ++i) {
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
      }
      out += "\"}";
      return;
    }
    default:
      out += "null";
  }
}

std::string_view text_of(sqlite3_value* v) {
  return std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                          static_cast<std::size_t>(sqlite3_value_bytes(v)));
}

// One row of a changeset as the log shows it, as JSON text: the key an array, the row
// before and after objects of column and value.
struct RowImage {
  std::string key, before, after;
  bool has_before = false, has_after = false;
  std::optional<std::string_view> loan;  // valid until the iterator moves on
};

void add_column(std::string& obj, std::string_view col, sqlite3_value* v) {
  obj += obj.size() > 1 ? "," : "";
  append_text(obj, col);
  obj += ':';
  append_value(obj, v);
}

void image(sqlite3_changeset_iter* it, sqlite3* db, const LoggedTable& t, int ncols, int op,
           RowImage& r) {
  unsigned char* pk = nullptr;
  check(db, sqlite3changeset_pk(it, &pk, &ncols));
  r.has_before = op != SQLITE_INSERT;
  r.has_after = op != SQLITE_DELETE;
  r.key.assign("[");
  r.before.assign("{");
  r.after.assign("{");
  r.loan.reset();
  for (int c = 0; c < ncols; ++c) {
    const std::string& col = t.columns[static_cast<std::size_t>(c)];
    sqlite3_value* old_v = nullptr;
    sqlite3_value* new_v = nullptr;
    if (r.has_before) check(db, sqlite3changeset_old(it, c, &old_v));
    if (r.has_after) check(db, sqlite3changeset_new(it, c, &new_v));
    sqlite3_value* either = old_v ? old_v : new_v;
    // A row's loan is its column loan, in its key or (a run's row) outside it.
    if (!r.loan && col == "loan" && either && sqlite3_value_type(either) == SQLITE_TEXT) {
      r.loan = text_of(either);
    }
    if (pk[c]) {
      if (r.key.size() > 1) r.key += ',';
      append_value(r.key, either);
      // The key is in the row of an insert or a removal as every other column is.
      if (op == SQLITE_UPDATE) continue;
    }
    // Of an update, only the columns that changed carry a value.
    if (old_v) add_column(r.before, col, old_v);
    if (new_v) add_column(r.after, col, new_v);
  }
  r.key += ']';
  r.before += '}';
  r.after += '}';
  if (!r.loan && t.name == "loans" && ncols > 0) {
    sqlite3_value* k = nullptr;
    check(db, r.has_before ? sqlite3changeset_old(it, 0, &k) : sqlite3changeset_new(it, 0, &k));
    if (k && sqlite3_value_type(k) == SQLITE_TEXT) r.loan = text_of(k);
  }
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

std::string key_text(std::span<const SqlValue> key) {
  std::string out = "[";
  for (const SqlValue& v : key) {
    if (out.size() > 1) out += ',';
    switch (v.kind) {
      case SqlKind::null:
        out += "null";
        break;
      case SqlKind::integer: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.whole);
        out.append(buf, r.ptr);
        break;
      }
      case SqlKind::real:
        append_real(out, v.real);
        break;
      case SqlKind::text:
        append_text(out, v.text);
        break;
    }
  }
  out += ']';
  return out;
}

namespace {

// The rows the session kept, as the log shows them.
void each_session_row(Db& db, std::span<const std::uint8_t> bytes, ChangedRow& row,
                      const std::function<void(const ChangedRow&)>& f) {
  // A close's set keeps no session rows: it names the close (close_change_set.h).
  if (bytes.empty() || close_of_change_set(bytes)) return;
  sqlite3_changeset_iter* it = nullptr;
  check(db.get(), sqlite3changeset_start(&it, static_cast<int>(bytes.size()),
                                         const_cast<std::uint8_t*>(bytes.data())));
  const std::unique_ptr<sqlite3_changeset_iter, decltype(&sqlite3changeset_finalize)> iter(
      it, &sqlite3changeset_finalize);
  std::map<std::string, LoggedTable, std::less<>> tables;
  RowImage r;
  while (sqlite3changeset_next(it) == SQLITE_ROW) {
    const char* name = nullptr;
    int ncols = 0, op = 0, indirect = 0;
    check(db.get(), sqlite3changeset_op(it, &name, &ncols, &op, &indirect));
    auto t = tables.find(std::string_view(name));
    if (t == tables.end()) t = tables.emplace(name, logged_table(db, name)).first;
    image(it, db.get(), t->second, ncols, op, r);
    ++row.seq;
    row.table = t->second.name;
    row.key = r.key;
    row.loan = r.loan;
    row.before = r.has_before ? std::optional<std::string_view>(r.before) : std::nullopt;
    row.after = r.has_after ? std::optional<std::string_view>(r.after) : std::nullopt;
    f(row);
  }
}

// The rows kept by their keys, each with the row as the book holds it now: what went in, as
// long as the run's rows are as they went in.
void each_inserted_row(Db& db, std::span<const std::uint8_t> bytes, ChangedRow& row,
                       const std::function<void(const ChangedRow&)>& f) {
  std::string key;
  std::vector<std::string> afters;  // of the run's rows, in key order
  RunRows book(db);
  for_each_inserted_run(bytes, [&](const InsertedRun& run) {
    afters.clear();
    const bool intact = book.as_inserted(run, [&](const Stmt& rows) {
      std::string& after = afters.emplace_back("{");
      for (int c = 0; c < sqlite3_column_count(rows.get()); ++c) {
        add_column(after, sqlite3_column_name(rows.get(), c), sqlite3_column_value(rows.get(), c));
      }
      after += '}';
    });
    const auto loan_at = std::find(run.key.begin(), run.key.end(), "loan");
    for (std::int64_t i = 0; i < run.count; ++i) {
      const std::vector<SqlValue> k = run.key_of(i);
      key = key_text(k);
      const std::string_view after =
          intact ? std::string_view(afters[static_cast<std::size_t>(i)]) : kChangedSince;
      ++row.seq;
      row.table = run.table;
      row.key = key;
      row.loan.reset();
      if (loan_at != run.key.end()) {
        const SqlValue& v = k[static_cast<std::size_t>(loan_at - run.key.begin())];
        if (v.kind == SqlKind::text) row.loan = v.text;
      } else if (run.table == "loans" && !k.empty() && k[0].kind == SqlKind::text) {
        row.loan = k[0].text;
      }
      row.before.reset();
      row.after = after;
      f(row);
    }
  });
}

}  // namespace

ChangeRecorder::ChangeRecorder(Db& db, std::string command)
    : db_(db), command_(std::move(command)) {
  check(db_.get(), sqlite3session_create(db_.get(), "main", &session_));
  for (const TableDef& t : importable_tables()) attach(session_, db_.get(), t.name);
  for (std::string_view t : kRunRowsOfLoan) attach(session_, db_.get(), t);
  attach(session_, db_.get(), kInterestResets);
  attach(session_, db_.get(), kRetiredLoans);
}

ChangeRecorder::~ChangeRecorder() {
  sqlite3session_delete(session_);
}

void ChangeRecorder::step_unwatched(Stmt& s) {
  sqlite3session_enable(session_, 0);
  try {
    s.step();
  } catch (...) {
    sqlite3session_enable(session_, 1);
    throw;
  }
  sqlite3session_enable(session_, 1);
}

ChangeSetWritten ChangeRecorder::write(std::string_view summary, std::int64_t undoes) {
  int size = 0;
  void* bytes = nullptr;
  check(db_.get(), sqlite3session_changeset(session_, &size, &bytes));
  const std::unique_ptr<void, decltype(&sqlite3_free)> owned(bytes, &sqlite3_free);
  // What this writes is not watched: the log is not an input.
  sqlite3session_enable(session_, 0);
  const std::string inserted = inserted_.finish();
  ChangeSetWritten w;
  if (size == 0 && inserted.empty()) return w;
  if (size > 0) {
    sqlite3_changeset_iter* it = nullptr;
    check(db_.get(), sqlite3changeset_start(&it, size, bytes));
    while (sqlite3changeset_next(it) == SQLITE_ROW) ++w.rows;
    check(db_.get(), sqlite3changeset_finalize(it));
  }
  w.rows += inserted_.rows();
  w.id = insert_change_set(
      db_, command_, summary, w.rows, undoes,
      std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes),
                                    static_cast<std::size_t>(size)),
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(inserted.data()),
                                    inserted.size()));
  return w;
}

std::int64_t insert_change_set(Db& db, std::string_view command, std::string_view summary,
                               std::size_t rows, std::int64_t undoes,
                               std::span<const std::uint8_t> changes,
                               std::span<const std::uint8_t> inserted) {
  Stmt set(db.get(),
           "INSERT INTO change_sets (at, command, summary, rows, last_run, last_close, reopens, "
           "undoes, changes, inserted) VALUES (?1, ?2, ?3, ?7, ?4, ?5, "
           "(SELECT count(*) FROM closes WHERE reopened_at IS NOT NULL), ?6, ?8, ?9)");
  set.bind(1, std::string_view(book_time_now())).bind(2, command).bind(3, summary);
  bind_opt(set, 4, max_id(db, "SELECT max(id) FROM runs"));
  bind_opt(set, 5, max_id(db, "SELECT max(id) FROM closes"));
  bind_opt(set, 6, undoes ? std::optional<std::int64_t>(undoes) : std::nullopt);
  set.bind(7, static_cast<std::int64_t>(rows));
  set.bind_blob_view(8, changes);
  if (inserted.empty()) {
    set.bind_null(9);
  } else {
    set.bind_blob_view(9, inserted);
  }
  set.step();
  return sqlite3_last_insert_rowid(db.get());
}

void append_log_value(std::string& out, sqlite3_value* v) {
  append_value(out, v);
}

void append_log_column(std::string& obj, std::string_view column, sqlite3_value* v) {
  add_column(obj, column, v);
}

void for_each_changed_row(Db& db, std::int64_t set,
                          const std::function<void(const ChangedRow&)>& f) {
  Stmt q(db.get(), "SELECT changes, inserted, command FROM change_sets WHERE id = ?1");
  q.bind(1, set);
  if (!q.step()) return;
  if (const std::optional<std::int64_t> close = close_of_change_set(q.blob(0))) {
    for_each_close_row(db, *close, q.text(2) == "reopen", f);
    return;
  }
  ChangedRow row;
  each_session_row(db, q.blob(0), row, f);
  if (!q.is_null(1)) each_inserted_row(db, q.blob(1), row, f);
}

void for_each_session_row(Db& db, std::int64_t set,
                          const std::function<void(const ChangedRow&)>& f) {
  Stmt q(db.get(), "SELECT changes FROM change_sets WHERE id = ?1");
  q.bind(1, set);
  ChangedRow row;
  if (q.step()) each_session_row(db, q.blob(0), row, f);
}

void for_each_inserted_run(Db& db, std::int64_t set,
                           const std::function<void(const InsertedRun&)>& f) {
  Stmt q(db.get(), "SELECT inserted FROM change_sets WHERE id = ?1 AND inserted IS NOT NULL");
  q.bind(1, set);
  if (q.step()) for_each_inserted_run(q.blob(0), f);
}

}  // namespace tarvo::app
