#include "app/book/change_undo.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/book/book.h"
#include "app/book/change_log.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct LatestSet {
  std::int64_t id = 0, reopens = 0;
  std::optional<std::int64_t> last_run, last_close;
  std::string command, summary;
};

std::optional<LatestSet> latest_set(Db& db) {
  Stmt q(db.get(),
         "SELECT id, command, summary, last_run, last_close, reopens FROM change_sets s "
         "WHERE command <> 'undo' AND NOT EXISTS (SELECT 1 FROM change_sets u WHERE u.undoes = "
         "s.id) ORDER BY id DESC LIMIT 1");
  if (!q.step()) return std::nullopt;
  LatestSet s;
  s.id = q.integer(0);
  s.command = q.text(1);
  s.summary = q.text(2);
  if (!q.is_null(3)) s.last_run = q.integer(3);
  if (!q.is_null(4)) s.last_close = q.integer(4);
  s.reopens = q.integer(5);
  return s;
}

// What came after the set and was made from the rows it wrote; empty: nothing.
std::string depends_on(Db& db, const LatestSet& s) {
  Stmt run(db.get(), "SELECT id, period FROM runs WHERE id > ?1 ORDER BY id LIMIT 1");
  run.bind(1, s.last_run.value_or(0));
  if (run.step()) {
    return "run " + std::to_string(run.integer(0)) + " of period " + quote_value(run.text(1)) +
           " came after it and was computed from its rows";
  }
  Stmt close(db.get(), "SELECT period FROM closes WHERE id > ?1 ORDER BY id LIMIT 1");
  close.bind(1, s.last_close.value_or(0));
  if (close.step()) {
    return "the close of period " + quote_value(close.text(0)) + " came after it";
  }
  Stmt reopen(db.get(), "SELECT count(*) FROM closes WHERE reopened_at IS NOT NULL");
  if (reopen.step() && reopen.integer(0) > s.reopens) return "a reopen came after it";
  return {};
}

// A close is put back whole by a reopen, which checks that nothing it posted was changed
// since and marks the close reopened; row by row, an undo would leave the close standing with
// its dates and ledger gone. So the sets of a close and a reopen name their own way back.
std::string way_back(Db& db, const std::string& book, const LatestSet& s) {
  if (s.command == "close") {
    Stmt q(db.get(), "SELECT period FROM closes WHERE id = ?1");
    q.bind(1, s.last_close.value_or(0));
    const std::string period = q.step() ? std::string(q.text(0)) : "PERIOD";
    return "a close is put back whole by its reopen (tarvo reopen " + quote_value(book) +
           " --period " + quote_value(period) + "), never by undo";
  }
  if (s.command == "reopen") {
    return "a reopen is put back by closing the period again (tarvo close " + quote_value(book) +
           " --period ...), never by undo";
  }
  return {};
}

void bind_json(Stmt& s, int i, const nlohmann::json& v) {
  if (v.is_string()) {
    s.bind(i, std::string_view(v.get_ref<const std::string&>()));
  } else if (v.is_number_integer()) {
    s.bind(i, v.get<std::int64_t>());
  } else if (v.is_number()) {
    s.bind(i, v.get<double>());
  } else if (v.is_object() && v.contains("blob")) {
    const std::string& hex = v["blob"].get_ref<const std::string&>();
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
      bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    s.bind_blob(i, bytes);
  } else {
    s.bind_null(i);
  }
}

// Puts one changed row back as it was before; false when the book no longer holds it as the
// set left it.
bool put_back(Db& db, const LoggedTable& t, const nlohmann::json& key, const nlohmann::json& before,
              const nlohmann::json& after) {
  const std::string table = ident(t.name);
  std::string where;
  int p = 0;
  for (std::size_t k = 0; k < t.key.size(); ++k) {
    where += (k ? " AND " : "") + ident(t.key[k]) + " = ?" + std::to_string(++p);
  }
  std::string sql;
  std::vector<const nlohmann::json*> values;
  if (t.columns.empty()) return false;
  if (before.is_null()) {  // inserted: removed again
    sql = "DELETE FROM " + table + " WHERE " + where;
  } else if (after.is_null()) {  // removed: inserted again, its key among its columns
    std::string cols, marks;
    p = 0;
    for (const auto& [c, v] : before.items()) {
      cols += (cols.empty() ? "" : ", ") + ident(c);
      marks += (marks.empty() ? "?" : ", ?") + std::to_string(++p);
      values.push_back(&v);
    }
    sql = "INSERT INTO " + table + " (" + cols + ") VALUES (" + marks + ")";
    where.clear();
  } else {  // updated: the columns that changed set back, where they hold what the set wrote
    std::string assign, held;
    for (const auto& [c, v] : before.items()) {
      assign += (assign.empty() ? "" : ", ") + ident(c) + " = ?" + std::to_string(++p);
      values.push_back(&v);
    }
    for (const auto& [c, v] : after.items()) {
      held += " AND " + ident(c) + " IS ?" + std::to_string(++p);
      values.push_back(&v);
    }
    sql = "UPDATE " + table + " SET " + assign + " WHERE " + where + held;
  }
  if (after.is_null() && !before.is_null()) {
    Stmt exists(
        db.get(), "SELECT 1 FROM " + table + " WHERE " + [&] {
          std::string w;
          for (std::size_t k = 0; k < t.key.size(); ++k) {
            w += (k ? " AND " : "") + ident(t.key[k]) + " = ?" + std::to_string(k + 1);
          }
          return w;
        }());
    for (std::size_t k = 0; k < key.size(); ++k) bind_json(exists, static_cast<int>(k + 1), key[k]);
    if (exists.step()) return false;
  }
  Stmt s(db.get(), sql);
  int i = 0;
  if (!(after.is_null() && !before.is_null())) {
    for (const nlohmann::json& k : key) bind_json(s, ++i, k);
  }
  for (const nlohmann::json* v : values) bind_json(s, ++i, *v);
  s.step();
  return sqlite3_changes(db.get()) == 1;
}

// The rows the set kept by their keys, removed run by run while the book holds each run as it
// went in; otherwise what was changed since, and nothing of the runs after it is removed.
// The undo's change set keeps them as the set's keys (ChangeRecorder::remove_as_inserted).
std::string remove_inserted(Db& db, ChangeRecorder& log, std::int64_t set, std::size_t& rows) {
  std::string changed;
  RunRows book(db);
  for_each_inserted_run(db, set, [&](const InsertedRun& run) {
    if (!changed.empty()) return;
    if (!book.as_inserted(run)) {
      changed = "the " + std::string(run.table) +
                (run.count == 1 ? " row " + key_text(run.first) + " was"
                                : " rows " + key_text(run.first) + " to " +
                                      key_text(run.key_of(run.count - 1)) + " were");
      return;
    }
    log.remove_as_inserted(book.removal(run));
    rows += static_cast<std::size_t>(run.count);
  });
  return changed;
}

}  // namespace

Result<UndoDone> undo_latest(Db& db, const std::string& book) {
  const std::optional<LatestSet> s = latest_set(db);
  if (!s) return bad_input(book + ": no change set to undo (tarvo log lists them)");
  const std::string what =
      "change set " + std::to_string(s->id) + " (" + s->command + ": " + s->summary + ")";
  if (const std::string why = depends_on(db, *s); !why.empty()) {
    return bad_input(book + ": cannot undo " + what + ": " + why + "; nothing undone");
  }
  if (const std::string way = way_back(db, book, *s); !way.empty()) {
    return bad_input(book + ": cannot undo " + what + ": " + way + "; nothing undone");
  }
  ChangeRecorder log(db, "undo");
  // A loan's rows refer to it: the references are checked at the commit, when every row is
  // back, whatever order the set put them in.
  db.exec("PRAGMA defer_foreign_keys = ON");
  std::map<std::string, LoggedTable, std::less<>> tables;
  // The rows as the set keeps them, put back from the last to the first.
  struct Row {
    std::string table, key;
    std::optional<std::string> before, after;
  };
  std::vector<Row> rows;
  UndoDone done{s->id, s->command, s->summary, 0};
  // The rows it inserted are removed first: the rows the session kept are of other keys, or
  // (a row removed and inserted again) are put back after.
  if (const std::string changed = remove_inserted(db, log, s->id, done.rows); !changed.empty()) {
    return bad_input(book + ": cannot undo " + what + ": " + changed +
                     " changed since by other means; nothing undone");
  }
  for_each_session_row(db, s->id, [&](const ChangedRow& c) {
    rows.push_back({std::string(c.table), std::string(c.key),
                    c.before ? std::optional<std::string>(*c.before) : std::nullopt,
                    c.after ? std::optional<std::string>(*c.after) : std::nullopt});
  });
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    auto t = tables.find(row->table);
    if (t == tables.end()) t = tables.emplace(row->table, logged_table(db, row->table)).first;
    const nlohmann::json key = nlohmann::json::parse(row->key);
    const nlohmann::json before =
        row->before ? nlohmann::json::parse(*row->before) : nlohmann::json();
    const nlohmann::json after = row->after ? nlohmann::json::parse(*row->after) : nlohmann::json();
    if (!put_back(db, t->second, key, before, after)) {
      return bad_input(book + ": cannot undo " + what + ": the " + row->table + " row " +
                       key.dump() + " was changed since by other means; nothing undone");
    }
    ++done.rows;
  }
  log.write("undid " + what, s->id);
  return done;
}

}  // namespace tarvo::app
