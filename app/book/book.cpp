#include "app/book/book.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "calc/day_number.h"

namespace tarvo::app {

namespace {

using T = ColumnType;

constexpr Column kPayrollTypes[] = {
    {"id", T::text, true, 20},
    {"divisor", T::real},
    {"factor", T::real},
    {"max_dias", T::real},
};
constexpr Column kConceptConfigs[] = {
    {"id", T::text, true, 20}, {"cpt_cuota", T::text, false, 9}, {"cpt_int", T::text, false, 4},
    {"desc_saldo", T::real},   {"cpt_adic", T::text, false, 12}, {"monto_min", T::real},
};
constexpr Column kPeriods[] = {
    {"id", T::text, true, 20},
    {"payroll_type", T::text, true, 20, "payroll_types", "id"},
    {"first_day", T::date, true},
    {"last_day", T::date, true},
};
constexpr Column kLoans[] = {
    {"loan", T::text, true, 20},
    {"employee", T::text, true, 20},
    {"payroll_type", T::text, true, 20, "payroll_types", "id"},
    {"config", T::text, true, 20, "concept_configs", "id"},
    {"f_ini_int", T::date},
    {"monto", T::real},
    {"amortizado", T::real},
    {"tp_int", T::text, false, 1},
    {"tasa_int", T::real},
    {"per_i", T::integer},
    {"f_ult_int", T::date},
    {"tasa_adic", T::real},
    {"base_int", T::text, false, 1},
};
constexpr Column kSchedule[] = {
    {"loan", T::text, true, 20, "loans", "loan"},
    {"seq", T::integer, false, 0, {}, {}, 1, INT32_MAX},
    {"capital", T::real},
    {"cuota", T::real},
};
constexpr Column kBalances[] = {
    {"loan", T::text, true, 20, "loans", "loan"},
    {"concept", T::text, true, 9},
    {"balance", T::real},
};
constexpr Column kSettings[] = {
    {"scope", T::text, false, 20},     {"name", T::text, true, 64},
    {"value", T::text, false, 255},    {"description", T::text, false, 255},
    {"type_name", T::text, false, 64}, {"default_value", T::text, false, 255},
};

constexpr std::string_view kIdKey[] = {"id"};
constexpr std::string_view kLoanKey[] = {"loan"};
constexpr std::string_view kScheduleKey[] = {"loan", "seq"};
constexpr std::string_view kBalanceKey[] = {"loan", "concept"};
constexpr std::string_view kSettingKey[] = {"scope", "name"};
constexpr std::string_view kConfigJoined[] = {"cpt_cuota"};
constexpr std::string_view kLoanJoined[] = {"employee"};

constexpr std::array<TableDef, 7> kTables = {{
    {"payroll_types", kPayrollTypes, kIdKey},
    {"concept_configs", kConceptConfigs, kIdKey, kConfigJoined},
    {"periods", kPeriods, kIdKey},
    {"loans", kLoans, kLoanKey, kLoanJoined},
    {"schedule", kSchedule, kScheduleKey},
    {"balances", kBalances, kBalanceKey},
    {"settings", kSettings, kSettingKey},
}};

bool digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

std::span<const TableDef> importable_tables() {
  return kTables;
}

const TableDef* find_table(std::string_view name) {
  for (const TableDef& t : kTables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

namespace {

std::int64_t pragma_value(Db& db, const char* pragma) {
  Stmt q(db.get(), pragma);
  q.step();
  return q.integer(0);
}

void set_user_version(Db& db, std::int32_t v) {
  db.exec(("PRAGMA user_version = " + std::to_string(v)).c_str());
}

// A step's statements with every table and index made TEMP: for a read-only look at an older
// book, whose file must not change.
std::string as_temp(std::string_view sql) {
  std::string out;
  constexpr std::pair<std::string_view, std::string_view> kSwaps[] = {
      {"CREATE TABLE ", "CREATE TEMP TABLE "},
      {"CREATE INDEX ", "CREATE INDEX temp."},
      {"CREATE UNIQUE INDEX ", "CREATE UNIQUE INDEX temp."},
  };
  std::size_t i = 0;
  while (i < sql.size()) {
    bool swapped = false;
    for (const auto& [from, to] : kSwaps) {
      if (sql.substr(i, from.size()) == from) {
        out += to;
        i += from.size();
        swapped = true;
        break;
      }
    }
    if (!swapped) out += sql[i++];
  }
  return out;
}

}  // namespace

void init_schema(Db& db) {
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("BEGIN");
  for (const char* step : kSchemaSteps) db.exec(step);
  db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  set_user_version(db, kSchemaVersion);
  db.exec("COMMIT");
}

void upgrade_book(Db& db) {
  // Read inside the transaction: another process may have upgraded the book meanwhile.
  const std::int64_t v = pragma_value(db, "PRAGMA user_version");
  if (v >= kSchemaVersion) return;
  for (std::int64_t i = v; i < kSchemaVersion; ++i) db.exec(kSchemaSteps[i]);
  set_user_version(db, kSchemaVersion);
}

bool book_failed(const DbError& e) {
  switch (e.code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_ERROR:
      return false;
    default:
      return true;
  }
}

std::string describe_book_failure(const std::string& path, const DbError& e) {
  const int primary = e.code & 0xff;
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    return std::string("the book is locked by another process (") + e.what() + ")";
  }
  if (primary == SQLITE_READONLY) {
    return std::string("the book cannot be written, it is read-only (") + e.what() + ")";
  }
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    // The journal beside the book is made on the first write: a folder in its place or a
    // folder that cannot be written is the usual cause.
    const std::string journal = path + "-journal";
    struct stat st {};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if ((::lstat(journal.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ||
        ::access(folder.c_str(), W_OK) != 0) {
      return "its journal " + journal + " cannot be made (" + e.what() + ")";
    }
  }
  return e.what();
}

Result<Db> open_book(const std::string& path, bool writable) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return bad_input(path + ": no such book");
  if (!S_ISREG(st.st_mode)) return bad_input(path + ": not a regular file");
  try {
    Db db(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    const std::int64_t id = pragma_value(db, "PRAGMA application_id");
    const std::int64_t v = pragma_value(db, "PRAGMA user_version");
    if (id != kApplicationId || v < 1) return bad_input(path + ": not a tarvo book");
    if (v > kSchemaVersion) {
      return bad_input(path + ": book schema version " + std::to_string(v) +
                       " is newer than this tarvo's (" + std::to_string(kSchemaVersion) +
                       "): open it with the release that wrote it");
    }
    db.exec("PRAGMA foreign_keys = ON");
    if (!writable) {
      for (std::int64_t i = v; i < kSchemaVersion; ++i) db.exec(as_temp(kSchemaSteps[i]).c_str());
    }
    return db;
  } catch (const DbError& e) {
    // A failure of the environment (locked, read-only, a journal that cannot be made, I/O)
    // is not the book's fault: exit 1, with what failed.
    if (book_failed(e)) return failure(path + ": " + describe_book_failure(path, e));
    return bad_input(path + ": " + e.what());
  }
}

std::optional<host::StoredDate> parse_iso_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  const std::string_view y = s.substr(0, 4), m = s.substr(5, 2), d = s.substr(8, 2);
  if (!digits(y) || !digits(m) || !digits(d)) return std::nullopt;
  const host::StoredDate sd{static_cast<std::uint8_t>(to_int(d)),
                            static_cast<std::uint8_t>(to_int(m)),
                            static_cast<std::uint16_t>(to_int(y))};
  if (sd.year < 1 || calc::load_date(sd) <= 0) return std::nullopt;
  return sd;
}

std::string format_iso_date(host::StoredDate d) {
  if (d.year > 9999 || calc::load_date(d) <= 0) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(d.year),
                static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
  return buf;
}

}  // namespace tarvo::app
