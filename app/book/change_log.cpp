// The session extension's declarations come with these two: the system's SQLite is built with
// both (the book needs nothing else of them).
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include "app/book/change_log.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "app/book/book.h"
#include "app/book/book_time.h"
#include "app/book/close_change_set.h"
#include "app/book/packed_changes.h"

namespace tarvo::app {

namespace {

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK)
    throw DbError(rc, sqlite3_errstr(rc) + std::string(" (") + sqlite3_errmsg(db) + ")");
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
      append_log_value(r.key, either);
      // The key is in the row of an insert or a removal as every other column is.
      if (op == SQLITE_UPDATE) continue;
    }
    // Of an update, only the columns that changed carry a value.
    if (old_v) append_log_column(r.before, col, old_v);
    if (new_v) append_log_column(r.after, col, new_v);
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

namespace {

// The rows the session kept, as the log shows them.
void each_session_row(Db& db, std::span<const std::uint8_t> bytes, ChangedRow& row,
                      const std::function<void(const ChangedRow&)>& f) {
  // A close's set keeps no session rows: it names the close (close_change_set.h).
  if (bytes.empty() || close_of_change_set(bytes)) return;
  std::string unpacked;
  if (packed_changes(bytes)) {
    unpacked = unpack_changes(bytes);
    bytes = std::span(reinterpret_cast<const std::uint8_t*>(unpacked.data()), unpacked.size());
  }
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

// The loan of a run's rows: its key's column loan, or a loans row's key.
std::optional<std::string_view> loan_of(const InsertedRun& run) {
  const auto at = std::find(run.key.begin(), run.key.end(), "loan");
  if (at != run.key.end()) {
    const SqlValue& v = run.first[static_cast<std::size_t>(at - run.key.begin())];
    if (v.kind == SqlKind::text) return v.text;
  } else if (run.table == "loans" && !run.first.empty() && run.first[0].kind == SqlKind::text) {
    return run.first[0].text;
  }
  return std::nullopt;
}

// The rows kept by their keys: those a set inserted, each with the row as the book holds it
// now (what went in, as long as the run's rows are as they went in); or, removed_as (the text
// of their row before), those an undo removed as they went in. Only the loan's, when given:
// the runs of other loans are counted in row.seq and never read.
void each_inserted_row(Db& db, std::span<const std::uint8_t> bytes, ChangedRow& row,
                       const std::optional<std::string_view>& loan,
                       const std::optional<std::string>& removed_as,
                       const std::function<void(const ChangedRow&)>& f) {
  std::string key;
  std::vector<std::string> afters;  // of the run's rows, in key order
  RunRows book(db);
  for_each_inserted_run(bytes, [&](const InsertedRun& run) {
    const std::optional<std::string_view> of = loan_of(run);
    if (loan && of != loan) {
      row.seq += run.count;
      return;
    }
    afters.clear();
    const bool intact = removed_as || book.as_inserted(run, [&](const Stmt& rows) {
      std::string& after = afters.emplace_back("{");
      for (int c = 0; c < sqlite3_column_count(rows.get()); ++c) {
        append_log_column(after, sqlite3_column_name(rows.get(), c),
                          sqlite3_column_value(rows.get(), c));
      }
      after += '}';
    });
    for (std::int64_t i = 0; i < run.count; ++i) {
      key = key_text(run.key_of(i));
      ++row.seq;
      row.table = run.table;
      row.key = key;
      row.loan = of;
      if (removed_as) {
        row.before = *removed_as;
        row.after.reset();
      } else {
        row.before.reset();
        row.after = intact ? std::string_view(afters[static_cast<std::size_t>(i)]) : kChangedSince;
      }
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

void ChangeRecorder::remove_as_inserted(Stmt& s) {
  step_unwatched(s);
  removed_ += static_cast<std::size_t>(sqlite3_changes(db_.get()));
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
  const std::string inserted = removed_ ? std::string(1, kRemovedAsInserted) : inserted_.finish();
  ChangeSetWritten w;
  if (size == 0 && inserted.empty()) return w;
  if (size > 0) {
    sqlite3_changeset_iter* it = nullptr;
    check(db_.get(), sqlite3changeset_start(&it, size, bytes));
    while (sqlite3changeset_next(it) == SQLITE_ROW) ++w.rows;
    check(db_.get(), sqlite3changeset_finalize(it));
  }
  w.rows += inserted_.rows() + removed_;
  std::span<const std::uint8_t> changes(static_cast<const std::uint8_t*>(bytes),
                                        static_cast<std::size_t>(size));
  const std::optional<std::string> packed = pack_changes(changes);
  if (packed && packed->size() < changes.size()) {
    changes = std::span(reinterpret_cast<const std::uint8_t*>(packed->data()), packed->size());
  }
  w.id = insert_change_set(
      db_, command_, summary, w.rows, undoes, changes,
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

void for_each_changed_row(Db& db, std::int64_t set, const std::function<void(const ChangedRow&)>& f,
                          const std::optional<std::string_view>& loan) {
  Stmt q(db.get(), "SELECT changes, inserted, command, undoes FROM change_sets WHERE id = ?1");
  q.bind(1, set);
  if (!q.step()) return;
  const auto of_loan = [&](const ChangedRow& c) {
    if (!loan || c.loan == loan) f(c);
  };
  if (const std::optional<std::int64_t> close = close_of_change_set(q.blob(0))) {
    for_each_close_row(db, *close, q.text(2) == "reopen", of_loan);
    return;
  }
  ChangedRow row;
  each_session_row(db, q.blob(0), row, of_loan);
  if (q.is_null(1)) return;
  if (!removed_as_inserted(q.blob(1))) {
    each_inserted_row(db, q.blob(1), row, loan, std::nullopt, f);
    return;
  }
  // An undo's removal of the rows the set it undid inserted: their keys are that set's.
  const std::int64_t undone = q.integer(3);
  Stmt of(db.get(), "SELECT inserted FROM change_sets WHERE id = ?1 AND inserted IS NOT NULL");
  of.bind(1, undone);
  if (of.step()) {
    each_inserted_row(db, of.blob(0), row, loan, removed_text(undone), f);
  }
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
  // An undo's removal names rows that it did not insert.
  if (q.step() && !removed_as_inserted(q.blob(0))) for_each_inserted_run(q.blob(0), f);
}

}  // namespace tarvo::app
