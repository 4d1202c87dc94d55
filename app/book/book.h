// The loan book: an SQLite database file with the schema below, the one place that defines it.
//
// Every table is STRICT. Dates are TEXT 'YYYY-MM-DD' naming a real day, or NULL for "no date"
// where a column allows it. Texts hold at most the characters of the host record field they
// are loaded into (the field's size less one). Loan keys order as SQLite's BINARY collation
// (unsigned bytes), which is the loan-key order of `tarvo run`.
//
// The file carries PRAGMA application_id = kApplicationId and user_version = kSchemaVersion;
// open_book() refuses a file without them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "host/record_view.h"

namespace tarvo::app {

inline constexpr std::int32_t kApplicationId = 0x54525642;  // "TRVB"
inline constexpr std::int32_t kSchemaVersion = 1;

// The whole schema, tables and indexes, as run by create_book().
inline constexpr const char* kSchema = R"sql(
-- A payroll type (TNM): the figures of the additional charge and the day cap of a period.
CREATE TABLE payroll_types (
  id        TEXT NOT NULL PRIMARY KEY,
  divisor   REAL NOT NULL DEFAULT 0,   -- TNM:Divisor
  factor    REAL NOT NULL DEFAULT 0,   -- TNM:Factor
  max_dias  REAL NOT NULL DEFAULT 0    -- TNM:Max_Dias
) STRICT;

-- A payroll period (CPR) of one payroll type.
CREATE TABLE periods (
  id            TEXT NOT NULL PRIMARY KEY,
  payroll_type  TEXT NOT NULL REFERENCES payroll_types(id),
  first_day     TEXT NOT NULL,         -- CPR:F_Ini
  last_day      TEXT NOT NULL          -- CPR:F_Fin
) STRICT;

-- A loan concept configuration (CMP), shared by the loans that name it.
CREATE TABLE concept_configs (
  id          TEXT NOT NULL PRIMARY KEY,
  cpt_cuota   TEXT NOT NULL DEFAULT '',  -- CMP:Cpt_Cuota (also the balance concept), <= 9
  cpt_int     TEXT NOT NULL DEFAULT '',  -- CMP:Cpt_Int, <= 4
  desc_saldo  REAL NOT NULL DEFAULT 0,   -- CMP:Desc_Saldo
  cpt_adic    TEXT NOT NULL DEFAULT '',  -- CMP:Cpt_Adic, <= 12
  monto_min   REAL NOT NULL DEFAULT 0    -- CMP:Monto_Min
) STRICT;

-- A loan (MSP). f_ult_int and per_i are written back by `tarvo run`.
CREATE TABLE loans (
  loan          TEXT NOT NULL PRIMARY KEY,  -- MSP:Prestamo, <= 20
  employee      TEXT NOT NULL,              -- MSP:Empleado, <= 20
  payroll_type  TEXT NOT NULL REFERENCES payroll_types(id),
  config        TEXT NOT NULL REFERENCES concept_configs(id),
  f_ini_int     TEXT,                       -- MSP:F_Ini_Int, NULL: no date
  monto         REAL NOT NULL DEFAULT 0,    -- MSP:Monto
  amortizado    REAL NOT NULL DEFAULT 0,    -- MSP:Amortizado
  tp_int        TEXT NOT NULL DEFAULT '',   -- MSP:Tp_Int, <= 1
  tasa_int      REAL NOT NULL DEFAULT 0,    -- MSP:Tasa_Int
  per_i         INTEGER NOT NULL DEFAULT 0, -- MSP:Per_I
  f_ult_int     TEXT,                       -- MSP:F_Ult_Int, NULL: no date
  tasa_adic     REAL NOT NULL DEFAULT 0,    -- MSP:Tasa_Adic
  base_int      TEXT NOT NULL DEFAULT ''    -- MSP:Base_Int, <= 1
) STRICT, WITHOUT ROWID;
CREATE INDEX loans_by_payroll_type ON loans(payroll_type, loan);

-- The amortization schedule (CEP): a loan's entries in seq order.
CREATE TABLE schedule (
  loan     TEXT NOT NULL REFERENCES loans(loan),
  seq      INTEGER NOT NULL,
  capital  REAL NOT NULL DEFAULT 0,   -- CEP:Capital
  cuota    REAL NOT NULL DEFAULT 0,   -- CEP:Cuota
  PRIMARY KEY (loan, seq)
) STRICT, WITHOUT ROWID;

-- O_SLDMSP answers from here; an absent (loan, concept) answers 0.
CREATE TABLE balances (
  loan     TEXT NOT NULL REFERENCES loans(loan),
  concept  TEXT NOT NULL,
  balance  REAL NOT NULL DEFAULT 0,
  PRIMARY KEY (loan, concept)
) STRICT, WITHOUT ROWID;

-- LEERVSV answers from here: the row of the loan's employee (scope = employee id) first,
-- then the row for the whole book (scope ''). `tarvo run` records an absent setting here
-- (scope '', value = the default) with what the caller passed.
CREATE TABLE settings (
  scope          TEXT NOT NULL DEFAULT '',
  name           TEXT NOT NULL,
  value          TEXT NOT NULL,
  description    TEXT,
  type_name      TEXT,
  default_value  TEXT,
  PRIMARY KEY (scope, name)
) STRICT, WITHOUT ROWID;

-- The rows of the last run of each period, in the order they were appended (seq).
CREATE TABLE results (
  period    TEXT NOT NULL REFERENCES periods(id),
  seq       INTEGER NOT NULL,
  employee  TEXT NOT NULL,
  loan      TEXT NOT NULL REFERENCES loans(loan),
  concept   TEXT NOT NULL,   -- TAB_N:Concepto as the row holds it
  amount    REAL NOT NULL,   -- TAB_N:Valor
  PRIMARY KEY (period, seq)
) STRICT, WITHOUT ROWID;
)sql";

// What `tarvo import` knows about a table: its columns, their types and limits, and the
// references it checks.
enum class ColumnType { text, real, integer, date };

struct Column {
  std::string_view name;
  ColumnType type;
  bool required = false;         // must be named in the header and be non-empty
  std::size_t max_len = 0;       // texts: most bytes
  std::string_view ref_table{};  // must name an existing row of ref_table(ref_column)
  std::string_view ref_column{};
  std::int64_t min = INT32_MIN;  // integers
  std::int64_t max = INT32_MAX;
};

struct TableDef {
  std::string_view name;
  std::span<const Column> columns;
  std::span<const std::string_view> key;  // the primary key's columns
};

// The tables `tarvo import` loads, in an order in which their references can be satisfied.
std::span<const TableDef> importable_tables();
const TableDef* find_table(std::string_view name);

// Creates a new book at path (the file must not exist). Throws DbError.
Db create_book(const std::string& path);
// Opens an existing book; nullopt with *error set when it is missing or not a tarvo book.
std::optional<Db> open_book(const std::string& path, bool writable, std::string* error);
// Creates the schema on an open, empty connection (e.g. ":memory:"). Throws DbError.
void init_schema(Db& db);

// 'YYYY-MM-DD' naming a real day (years 0001 to 9999), as a stored date.
std::optional<host::StoredDate> parse_iso_date(std::string_view s);
// 'YYYY-MM-DD' of a stored date that names a real day; empty for one that does not.
std::string format_iso_date(host::StoredDate d);

}  // namespace tarvo::app
