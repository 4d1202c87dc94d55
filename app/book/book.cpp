#include "app/book/book.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/book/book_files.h"
#include "app/show/quote_value.h"
#include "calc/day_number.h"

namespace tarvo::app {

std::span<const TableDef> importable_tables() {
  return kTables;
}

std::string table_names() {
  std::string names;
  for (const TableDef& t : kTables) names += (names.empty() ? "" : ", ") + std::string(t.name);
  return names;
}

const TableDef* find_table(std::string_view name) {
  for (const TableDef& t : kTables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

namespace {

// The TEMP views of this release over the book's tables, which every connection to a book of
// this version makes.
void make_views(Db& db) {
  db.exec(kLoanRunViews);
  db.exec(kCloseRowViews);
}

void set_user_version(Db& db, std::int32_t v) {
  db.exec(("PRAGMA user_version = " + std::to_string(v)).c_str());
}

// An object of a schema as SQLite keeps it in sqlite_schema.
struct SchemaObject {
  std::string table;  // the table an index belongs to
  std::string sql;    // as created, normalised; empty for the indexes SQLite makes itself
};
using Schema = std::map<std::pair<std::string, std::string>, SchemaObject>;  // (type, name)

// The SQL of an object without its comments and with every run of blanks as one space, so
// that only what the statement says is compared.
std::string normalised(std::string_view sql) {
  std::string out;
  bool blank = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {  // a literal or a quoted name
      const char close = c == '[' ? ']' : c;
      const std::size_t e = sql.find(close, i + 1);
      const std::size_t n = (e == std::string_view::npos ? sql.size() : e + 1) - i;
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out.append(sql.substr(i, n));
      i += n - 1;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t e = sql.find('\n', i);
      i = e == std::string_view::npos ? sql.size() : e;
      blank = true;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const std::size_t e = sql.find("*/", i + 2);
      i = e == std::string_view::npos ? sql.size() : e + 1;
      blank = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      blank = true;
    } else {
      if (blank && !out.empty()) out += ' ';
      blank = false;
      out += c;
    }
  }
  return out;
}

Schema read_schema(Db& db) {
  Schema out;
  Stmt q(db.get(), "SELECT type, name, tbl_name, sql FROM sqlite_schema");
  while (q.step()) {
    std::string type(q.text(0)), name(q.text(1));
    // The statistics that ANALYZE keeps only guide the query planner.
    if (type == "table" && name.rfind("sqlite_stat", 0) == 0) continue;
    out[{std::move(type), std::move(name)}] = {std::string(q.text(2)), normalised(q.text(3))};
  }
  return out;
}

// The schema of a fresh book of each version, made once.
const Schema& expected_schema(std::int32_t version) {
  static std::map<std::int32_t, Schema> made;
  static std::mutex m;
  const std::lock_guard lock(m);
  auto it = made.find(version);
  if (it == made.end()) {
    Db mem(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    mem.exec("BEGIN");
    for (std::int32_t i = 0; i < version; ++i) mem.exec(kSchemaSteps[i]);
    mem.exec("COMMIT");
    it = made.emplace(version, read_schema(mem)).first;
  }
  return it->second;
}

// The statements of a schema step one by one, each without its comments and with its blanks
// made single (normalised): a ';' ends one only where SQLite finds the statement complete,
// never inside a literal or a comment.
std::vector<std::string> statements_of(std::string_view sql) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t semi = sql.find(';'); semi != std::string_view::npos;
       semi = sql.find(';', semi + 1)) {
    const std::string piece(sql.substr(from, semi + 1 - from));
    if (!sqlite3_complete(piece.c_str())) continue;
    std::string s = normalised(piece);
    if (s != ";") out.push_back(std::move(s));
    from = semi + 1;
  }
  return out;
}

bool starts_with(std::string_view s, std::string_view head) {
  return s.substr(0, head.size()) == head;
}

// The name that follows head at the start of a statement (the steps write their names bare),
// or empty when the statement does not start so.
std::string name_after(std::string_view statement, std::string_view head) {
  if (!starts_with(statement, head)) return {};
  const std::string_view rest = statement.substr(head.size());
  return std::string(rest.substr(0, rest.find_first_of(" (")));
}

// A read-only look at a book of version `version`: the steps it has not been through, made
// in the connection's TEMP schema, so that every query reads the book as the upgrade would
// leave it while its file stays as it is (a TEMP object hides one of the file by the same
// name). A table a step makes is made TEMP, with its indexes. A table of the file that a step
// changes (a column added, rows written) is first copied into a TEMP table of its version's
// definition and changed there. An index that a step puts on a table of the file is left
// out: it changes no answer. A table that a step drops is dropped when it is TEMP, and
// otherwise left in the file for no query to read.
void stand_in_steps(Db& db, std::int32_t version) {
  const Schema& had = expected_schema(version);
  std::set<std::string> temp;  // the tables made TEMP so far
  const auto make_temp = [&db, &temp](const std::string& create, const std::string& name) {
    db.exec(
        ("CREATE TEMP TABLE " + create.substr(std::string_view("CREATE TABLE ").size())).c_str());
    temp.insert(name);
  };
  for (std::int32_t i = version; i < kSchemaVersion; ++i) {
    for (const std::string& s : statements_of(kSchemaSteps[i])) {
      if (const std::string t = name_after(s, "CREATE TABLE "); !t.empty()) {
        make_temp(s, t);
        continue;
      }
      const bool unique = starts_with(s, "CREATE UNIQUE INDEX ");
      if (unique || starts_with(s, "CREATE INDEX ")) {
        const std::string head = unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
        const std::size_t on = s.find(" ON ");
        if (on == std::string::npos || !temp.count(name_after(s.substr(on), " ON "))) continue;
        db.exec((head + "temp." + s.substr(head.size())).c_str());
        continue;
      }
      if (const std::string t = name_after(s, "DROP TABLE "); !t.empty()) {
        // A table of the file that a step drops is read by no query of this release: it
        // stays in the file, out of sight.
        if (temp.erase(t)) db.exec(("DROP TABLE temp." + ident(t)).c_str());
        continue;
      }
      for (const char* change :
           {"ALTER TABLE ", "INSERT INTO ", "INSERT OR IGNORE INTO ", "UPDATE ", "DELETE FROM "}) {
        const std::string t = name_after(s, change);
        if (t.empty() || temp.count(t)) continue;
        const auto file_table = had.find({"table", t});
        if (file_table == had.end()) continue;  // the statement fails, saying what is missing
        make_temp(file_table->second.sql, t);
        db.exec(("INSERT INTO temp." + ident(t) + " SELECT * FROM main." + ident(t)).c_str());
      }
      db.exec(s.c_str());  // an unqualified name finds the TEMP table first
    }
  }
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void init_schema(Db& db) {
  // Pages of 16 KiB rather than SQLite's 4: a run reads every loan and its schedule in key
  // order and appends its history in key order, and bigger pages mean fewer pages to walk,
  // to split and to write (a run over a generated book: about a tenth less for a dry run, a
  // sixth less for one that writes). Only a new book can be given its page size.
  db.exec("PRAGMA page_size = 16384");
  // The steps' own journals kept in memory: a new book holds no rows for them, and a step
  // that drops a table would otherwise open a temporary file for its page or two.
  db.exec("PRAGMA temp_store = MEMORY");
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("BEGIN");
  for (const char* step : kSchemaSteps) db.exec(step);
  // A new book keeps its loan ledger: each close lowers the balances and moves amortizado on.
  db.exec("UPDATE settings SET value = 'principal' WHERE scope = '' AND name = 'tarvo.ledger'");
  db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  set_user_version(db, kSchemaVersion);
  make_views(db);
  db.exec("COMMIT");
  db.exec("PRAGMA temp_store = DEFAULT");
}

namespace {

// Why a book of user_version v, as the open connection reads it, is not one this release
// opens; empty when it is.
std::string why_refused(Db& db, std::int64_t v) {
  if (v < 1) return "not a tarvo book";
  if (v > kSchemaVersion) {
    return "book schema version " + std::to_string(v) + " is newer than this tarvo's (" +
           std::to_string(kSchemaVersion) + "): open it with the release that wrote it";
  }
  const std::string why = schema_difference(db, static_cast<std::int32_t>(v));
  return why.empty() ? why : "not a tarvo book as this release writes it: " + why;
}

}  // namespace

void upgrade_book(Db& db) {
  // Read inside the transaction: another command may have upgraded the book, or changed it,
  // since it was opened.
  const std::int64_t v = pragma_value(db, "PRAGMA user_version");
  if (const std::string why = why_refused(db, v); !why.empty()) throw DbError(SQLITE_NOTADB, why);
  for (std::int64_t i = v; i < kSchemaVersion; ++i) db.exec(kSchemaSteps[i]);
  if (v < kSchemaVersion) set_user_version(db, kSchemaVersion);
  // Made in the same transaction: if it rolls back, the book's tables of before are read.
  make_views(db);
}

std::string schema_difference(Db& db, std::int32_t version) {
  {
    Stmt enc(db.get(), "PRAGMA encoding");
    enc.step();
    if (enc.text(0) != "UTF-8") {
      return "its text encoding is " + std::string(enc.text(0)) + ", not UTF-8";
    }
  }
  const Schema& want = expected_schema(version);
  const Schema have = read_schema(db);
  // Code in the book first: it says the most about what was done to it.
  for (const auto& [key, object] : have) {
    const auto& [type, name] = key;
    if ((type == "trigger" || type == "view") && !want.count(key)) {
      return "it has a " + type + " " + quote_value(name) + " (a tarvo book has no " + type + "s)";
    }
  }
  for (const auto& [key, object] : have) {
    const auto& [type, name] = key;
    const auto it = want.find(key);
    if (it == want.end()) {
      return "it has " + std::string(type == "index" ? "an " : "a ") + type + " " +
             quote_value(name) + " that a tarvo book does not have";
    }
    if (it->second.table != object.table || it->second.sql != object.sql) {
      return "its " + type + " " + quote_value(name) +
             (type == "table" ? " has other columns, types, keys or options"
                              : " is not the one a tarvo book has") +
             " than this release writes";
    }
  }
  for (const auto& [key, object] : want) {
    if (!have.count(key)) {
      return "it has no " + key.first + " " + quote_value(key.second);
    }
  }
  return {};
}

Result<Db> open_book(const std::string& path, bool writable) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return bad_input(path + ": no such book");
  if (!S_ISREG(st.st_mode)) return bad_input(path + ": not a regular file");
  const Result<Beside> beside = look_beside(path);  // no WAL; the journal, if one lies there
  if (!beside) return beside.failure();
  const int flags = writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  try {
    Db db(path, flags);
    std::int64_t id = 0;
    try {
      id = pragma_value(db, "PRAGMA application_id");  // the first read: it finds a hot journal
    } catch (const DbError& e) {
      if (e.code != SQLITE_READONLY_ROLLBACK) throw;
      // A run stopped in the middle left the book to be restored from its journal, which a
      // read-only connection cannot do.
      if (::access(path.c_str(), W_OK) != 0 || ::access(folder_of(path).c_str(), W_OK) != 0) {
        return failure(path + ": a run stopped before it finished left the book to be restored " +
                       "from " + path + "-journal, which needs write access to the book and its " +
                       "folder: give that access (or run this as a user who has it) and run " +
                       "this again");
      }
      {
        Db rw(path, SQLITE_OPEN_READWRITE);
        pragma_value(rw, "PRAGMA application_id");  // plays the journal back
      }
      db = Db(path, flags);
      id = pragma_value(db, "PRAGMA application_id");
    }
    tell_rollback(path, *beside);
    if (id != kApplicationId) return bad_input(path + ": not a tarvo book");
    // The version and the schema are read in one read transaction, with the look of a
    // read-only connection at the steps the book has not been through: another command may
    // upgrade the book meanwhile, and the version of before with the schema of after is
    // neither book.
    db.exec("BEGIN");
    const std::int64_t v = pragma_value(db, "PRAGMA user_version");
    if (const std::string why = why_refused(db, v); !why.empty())
      return bad_input(path + ": " + why);
    if (!writable) stand_in_steps(db, static_cast<std::int32_t>(v));
    // A writable connection to an earlier book reads its tables as they are until
    // upgrade_book() runs the steps.
    if (!writable || v == kSchemaVersion) make_views(db);
    db.exec("COMMIT");
    db.exec("PRAGMA foreign_keys = ON");
    return db;
  } catch (const DbError& e) {
    // Here as in the command that opened it (app/book_guard.h): the same failure, the
    // same words.
    return book_failure(path, e);
  }
}

}  // namespace tarvo::app
