#include "app/book/book.h"

#include <sys/stat.h>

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

constexpr std::array<TableDef, 7> kTables = {{
    {"payroll_types", kPayrollTypes, kIdKey},
    {"concept_configs", kConceptConfigs, kIdKey},
    {"periods", kPeriods, kIdKey},
    {"loans", kLoans, kLoanKey},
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

void init_schema(Db& db) {
  db.exec("PRAGMA foreign_keys = ON");
  db.exec("BEGIN");
  db.exec(kSchema);
  db.exec(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
  db.exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  db.exec("COMMIT");
}

Db create_book(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) throw DbError(SQLITE_CANTOPEN, "file already exists");
  Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE);
  init_schema(db);
  return db;
}

std::optional<Db> open_book(const std::string& path, bool writable, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    *error = "no such book";
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    return std::nullopt;
  }
  try {
    Db db(path, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
    Stmt app(db.get(), "PRAGMA application_id");
    app.step();
    const std::int64_t id = app.integer(0);
    Stmt ver(db.get(), "PRAGMA user_version");
    ver.step();
    const std::int64_t v = ver.integer(0);
    if (id != kApplicationId) {
      *error = "not a tarvo book";
      return std::nullopt;
    }
    if (v != kSchemaVersion) {
      *error =
          "book schema version " + std::to_string(v) + " is not " + std::to_string(kSchemaVersion);
      return std::nullopt;
    }
    db.exec("PRAGMA foreign_keys = ON");
    return db;
  } catch (const DbError& e) {
    *error = e.what();
    return std::nullopt;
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
