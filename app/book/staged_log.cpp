#include "app/book/staged_log.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace tarvo::app {

namespace {

// The module: a table that reads back, in order, the rows appended to its log, and takes no
// row from SQL. A value's type byte is SQLite's own fundamental type number (SQLITE_INTEGER ...
// SQLITE_NULL).
struct VTab {
  sqlite3_vtab base{};
  StagedLog::Table* log = nullptr;
};
// A scan reads the table's chunks in order, then its tail, one row at a time; the values of
// the current row point into the bytes held here (the chunk before is kept too, for any value
// SQLite still holds of the row before).
struct Cursor {
  sqlite3_vtab_cursor base{};
  StagedLog::Table* log = nullptr;
  std::optional<Stmt> chunks;
  std::vector<std::uint8_t> bytes, before;
  bool in_tail = false, at_end = false;
  std::size_t at = 0;               // the next row's first byte in bytes
  std::vector<std::size_t> values;  // the current row's values in bytes: each type byte's place
  std::int64_t row = 0;
};

struct Aux {
  std::vector<std::unique_ptr<StagedLog::Table>>* tables;  // null once the logs are gone
};

int connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** err) {
  // argv: the module's name, the schema's, the table's, then the columns.
  const auto* tables = static_cast<Aux*>(aux)->tables;
  StagedLog::Table* log = nullptr;
  for (std::size_t i = 0; tables && i < tables->size(); ++i) {
    if (argc > 2 && (*tables)[i]->name == argv[2]) log = (*tables)[i].get();
  }
  if (!log) {
    *err = sqlite3_mprintf("tarvo_staged: %s is not a staging table", argc > 2 ? argv[2] : "?");
    return SQLITE_ERROR;
  }
  std::string sql = "CREATE TABLE x(";
  for (int i = 3; i < argc; ++i) {
    if (i > 3) sql += ", ";
    sql += argv[i];
  }
  sql += ")";
  if (const int rc = sqlite3_declare_vtab(db, sql.c_str()); rc != SQLITE_OK) return rc;
  sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
  auto* v = new (std::nothrow) VTab;
  if (!v) return SQLITE_NOMEM;
  v->log = log;
  *out = &v->base;
  return SQLITE_OK;
}

int disconnect(sqlite3_vtab* v) {
  delete reinterpret_cast<VTab*>(v);
  return SQLITE_OK;
}

int best_index(sqlite3_vtab* vt, sqlite3_index_info* info) {
  // A full scan in order is all a staging table gives: no constraint is used, and the rows
  // come in the order they were staged (its rowid).
  const auto rows = reinterpret_cast<VTab*>(vt)->log->rows;
  info->estimatedRows = rows;
  info->estimatedCost = static_cast<double>(rows) + 1;
  if (info->nOrderBy == 1 && info->aOrderBy[0].iColumn == -1 && !info->aOrderBy[0].desc)
    info->orderByConsumed = 1;
  return SQLITE_OK;
}

int open(sqlite3_vtab* vt, sqlite3_vtab_cursor** out) {
  auto* c = new (std::nothrow) Cursor;
  if (!c) return SQLITE_NOMEM;
  c->log = reinterpret_cast<VTab*>(vt)->log;
  *out = &c->base;
  return SQLITE_OK;
}
int close(sqlite3_vtab_cursor* c) {
  delete reinterpret_cast<Cursor*>(c);
  return SQLITE_OK;
}

// The size of the value whose type byte is at bytes[i], type byte included.
std::size_t value_size(const std::vector<std::uint8_t>& bytes, std::size_t i) {
  switch (bytes[i]) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      return 9;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      std::uint32_t n = 0;
      std::memcpy(&n, bytes.data() + i + 1, sizeof n);
      return 5 + n;
    }
    default:
      return 1;
  }
}

// The next row into c->values, from the next chunk or the tail when this one is done.
void advance(Cursor& c) {
  while (c.at >= c.bytes.size()) {
    c.before.swap(c.bytes);
    c.at = 0;
    if (!c.in_tail && c.chunks->step()) {
      const std::span<const std::uint8_t> b = c.chunks->blob(0);
      c.bytes.assign(b.begin(), b.end());
    } else if (!c.in_tail) {
      c.in_tail = true;
      c.bytes = c.log->tail;
    } else {
      c.at_end = true;
      return;
    }
  }
  c.values.clear();
  for (std::size_t k = 0; k < c.log->columns; ++k) {
    c.values.push_back(c.at);
    c.at += value_size(c.bytes, c.at);
  }
  ++c.row;
}

// Runs f for a callback of the cursor: an error becomes SQLite's code, with its message.
template <typename F>
int guarded(sqlite3_vtab_cursor* cur, F f) {
  try {
    f(*reinterpret_cast<Cursor*>(cur));
  } catch (const DbError& e) {
    cur->pVtab->zErrMsg = sqlite3_mprintf("%s", e.what());
    return e.code;
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  return SQLITE_OK;
}

int filter(sqlite3_vtab_cursor* cur, int, const char*, int, sqlite3_value**) {
  return guarded(cur, [](Cursor& c) {
    c.chunks.emplace(c.log->db->get(),
                     "SELECT bytes FROM temp.staged_chunks WHERE tab = ?1 ORDER BY rowid");
    c.chunks->bind(1, c.log->number);
    c.bytes.clear();
    c.in_tail = c.at_end = false;
    c.at = 0;
    c.row = 0;
    advance(c);
  });
}
int next(sqlite3_vtab_cursor* cur) {
  return guarded(cur, [](Cursor& c) { advance(c); });
}
int eof(sqlite3_vtab_cursor* cur) {
  return reinterpret_cast<Cursor*>(cur)->at_end ? 1 : 0;
}
int column(sqlite3_vtab_cursor* cur, sqlite3_context* ctx, int i) {
  const auto& c = *reinterpret_cast<Cursor*>(cur);
  const std::size_t at = c.values[static_cast<std::size_t>(i)];
  const std::uint8_t* p = c.bytes.data() + at + 1;
  switch (c.bytes[at]) {
    case SQLITE_INTEGER: {
      sqlite3_int64 v = 0;
      std::memcpy(&v, p, sizeof v);
      sqlite3_result_int64(ctx, v);
      break;
    }
    case SQLITE_FLOAT: {
      double v = 0;
      std::memcpy(&v, p, sizeof v);
      sqlite3_result_double(ctx, v);
      break;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      std::uint32_t n = 0;
      std::memcpy(&n, p, sizeof n);
      if (c.bytes[at] == SQLITE_TEXT) {
        sqlite3_result_text64(ctx, reinterpret_cast<const char*>(p + 4), n, SQLITE_STATIC,
                              SQLITE_UTF8);
      } else {
        sqlite3_result_blob64(ctx, p + 4, n, SQLITE_STATIC);
      }
      break;
    }
    default:
      sqlite3_result_null(ctx);
  }
  return SQLITE_OK;
}
int rowid(sqlite3_vtab_cursor* cur, sqlite3_int64* r) {
  *r = reinterpret_cast<Cursor*>(cur)->row;
  return SQLITE_OK;
}

int update(sqlite3_vtab* vt, int, sqlite3_value**, sqlite3_int64*) {
  vt->zErrMsg = sqlite3_mprintf("%s: staged rows come only from the run's writers",
                                reinterpret_cast<VTab*>(vt)->log->name.c_str());
  return SQLITE_READONLY;
}

sqlite3_module make_module() {
  sqlite3_module m{};
  m.iVersion = 1;
  m.xCreate = connect;
  m.xConnect = connect;
  m.xBestIndex = best_index;
  m.xDisconnect = disconnect;
  m.xDestroy = disconnect;
  m.xOpen = open;
  m.xClose = close;
  m.xFilter = filter;
  m.xNext = next;
  m.xEof = eof;
  m.xColumn = column;
  m.xRowid = rowid;
  m.xUpdate = update;
  return m;
}

const sqlite3_module kModule = make_module();

}  // namespace

StagedLog::StagedLog(Db& db) : db_(db) {
  // First, so that a second staging on the connection fails before it takes the module.
  db.exec("CREATE TEMP TABLE staged_chunks (tab INTEGER NOT NULL, bytes BLOB NOT NULL)");
  aux_ = new Aux{&tables_};
  const int rc = sqlite3_create_module_v2(db.get(), "tarvo_staged", &kModule, aux_,
                                          [](void* p) { delete static_cast<Aux*>(p); });
  if (rc != SQLITE_OK) throw DbError(rc, sqlite3_errmsg(db.get()));
}

StagedLog::~StagedLog() {
  // The tables stay in the connection's schema, but no row reaches them after the run, and
  // none can be opened again.
  static_cast<Aux*>(aux_)->tables = nullptr;
  for (const auto& t : tables_) t->flush.reset();
}

StagedLog::Table& StagedLog::table(const std::string& name, std::string_view columns) {
  for (const auto& t : tables_) {
    if (t->name == name) return *t;
  }
  auto t = std::make_unique<Table>();
  t->name = name;
  t->number = static_cast<std::int64_t>(tables_.size());
  t->columns = 1 + static_cast<std::size_t>(std::count(columns.begin(), columns.end(), ','));
  t->db = &db_;
  t->tail.reserve(kChunk + 4096);
  t->flush.emplace(db_.get(), "INSERT INTO temp.staged_chunks (tab, bytes) VALUES (?1, ?2)");
  t->flush->bind(1, t->number);
  tables_.push_back(std::move(t));
  const std::string sql =
      "CREATE VIRTUAL TABLE temp." + ident(name) + " USING tarvo_staged(" + std::string(columns);
  db_.exec((sql + ")").c_str());
  return *tables_.back();
}

bool StagedLog::has(const std::string& name) const {
  return std::ranges::any_of(tables_, [&](const auto& t) { return t->name == name; });
}

void StagedLog::clear() {
  for (const auto& t : tables_) {
    t->tail.clear();
    t->rows = 0;
  }
  db_.exec("DELETE FROM temp.staged_chunks");
}

}  // namespace tarvo::app
