// The loan book: an SQLite database file with the schema below, the one place that defines it.
//
// Every table is STRICT. Dates are TEXT 'YYYY-MM-DD' naming a real day, or NULL for "no date"
// where a column allows it. Texts hold at most the characters of the host record field they
// are loaded into (the field's size less one). Loan keys order as SQLite's BINARY collation
// (unsigned bytes), which is the loan-key order of `tarvo run`.
//
// The file carries PRAGMA application_id = kApplicationId and user_version = the number of
// schema steps it has been through (kSchemaVersion for a book of this release). A book of an
// earlier version is brought up to date by the first command that writes into it, inside that
// command's own transaction (upgrade_book; a run on several threads does it in a transaction
// of its own first, so that its threads' connections read the book as it then is). Read-only
// commands read it as the upgrade would leave it, through TEMP stand-ins of their own
// connection, and never change the file. A book of a later version is refused.
//
// Its text encoding is UTF-8, and its schema is exactly the one that the first user_version
// schema steps give a fresh database. open_book() refuses any other file: another encoding, a
// trigger, a view, a table, column, type, collation or index added, taken away or changed. A
// book edited by other means could otherwise run its own code, or change what a query
// answers, inside a payroll run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/book_failure.h"
#include "app/book/schema_check.h"
#include "app/book/schema_log_steps.h"
#include "app/book/schema_step10.h"
#include "app/book/schema_step11.h"
#include "app/book/schema_step12.h"
#include "app/book/schema_step13.h"
#include "app/book/schema_step14.h"
#include "app/book/schema_step15.h"
#include "app/book/sqlite_db.h"
#include "app/book/tables.h"
#include "app/result.h"
#include "host/record_view.h"

namespace tarvo::app {

inline constexpr std::int32_t kApplicationId = 0x54525642;  // "TRVB"
inline constexpr std::int32_t kSchemaVersion = 15;

// Step 1: the tables the plug-in's records are loaded from, and the rows of each period's
// last run.
inline constexpr const char* kSchemaStep1 = R"sql(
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

// Step 2: the month after month of a payroll: the history of runs, what each loan's call left
// behind, and the closing of periods. A period is closed while it has a close that was not
// undone by a reopen; otherwise it is open.
inline constexpr const char* kSchemaStep2 = R"sql(
-- Every run that wrote into the book. The rows of the period's current run are in results;
-- a rerun marks the run it replaces (replaced_by) and keeps that run's rows in
-- replaced_results, so that what was posted before stays readable.
CREATE TABLE runs (
  id           INTEGER PRIMARY KEY,
  period       TEXT NOT NULL REFERENCES periods(id),
  run_at       TEXT NOT NULL,     -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  plugin       TEXT NOT NULL,     -- the plug-in that computed it: release, ABI and file hash
  loans        INTEGER NOT NULL,  -- loans called
  rows         INTEGER NOT NULL,  -- rows posted
  inputs       TEXT NOT NULL,     -- fingerprint of everything loaded for all the loans
  replaced_by  INTEGER REFERENCES runs(id)
) STRICT;
CREATE INDEX runs_by_period ON runs(period, id);

-- The halt messages a run met, with the answer that let it go on.
CREATE TABLE run_halts (
  run      INTEGER NOT NULL REFERENCES runs(id),
  seq      INTEGER NOT NULL,
  loan     TEXT NOT NULL,
  message  TEXT NOT NULL,
  answer   TEXT NOT NULL,   -- 'continue' (--on-halt continue) or 'go on' (asked, answered g)
  PRIMARY KEY (run, seq)
) STRICT, WITHOUT ROWID;

-- The rows of runs that a later run of the same period replaced, as results held them.
CREATE TABLE replaced_results (
  run       INTEGER NOT NULL REFERENCES runs(id),
  seq       INTEGER NOT NULL,
  employee  TEXT NOT NULL,
  loan      TEXT NOT NULL,
  concept   TEXT NOT NULL,
  amount    REAL NOT NULL,
  PRIMARY KEY (run, seq)
) STRICT, WITHOUT ROWID;

-- What the current run of a period left for each loan it called, from the plug-in's trace.
CREATE TABLE loan_outcomes (
  period         TEXT NOT NULL REFERENCES periods(id),
  loan           TEXT NOT NULL REFERENCES loans(loan),
  f_ult_int      TEXT,              -- MSP:F_Ult_Int as the call left it
  per_i          INTEGER NOT NULL,  -- MSP:Per_I as the call left it
  interest_due   INTEGER NOT NULL,  -- 1: the elapsed-day interest passed its due test
  fin_int        TEXT,              -- WorkRecord.FinInt as a date, when it did
  inputs         TEXT NOT NULL,     -- fingerprint of everything loaded for the loan
  settings_read  TEXT NOT NULL,     -- names of the settings the call read, one a line
  PRIMARY KEY (period, loan)
) STRICT, WITHOUT ROWID;

-- The closes of periods. reopened_at is set when a reopen undid the close.
CREATE TABLE closes (
  id           INTEGER PRIMARY KEY,
  period       TEXT NOT NULL REFERENCES periods(id),
  run          INTEGER NOT NULL REFERENCES runs(id),
  closed_at    TEXT NOT NULL,  -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  reopened_at  TEXT
) STRICT;
CREATE UNIQUE INDEX closes_in_force ON closes(period) WHERE reopened_at IS NULL;

-- What a close changed in each loan, so that a reopen can undo exactly that.
CREATE TABLE close_loans (
  close             INTEGER NOT NULL REFERENCES closes(id),
  loan              TEXT NOT NULL REFERENCES loans(loan),
  f_ult_int_before  TEXT,
  f_ult_int_after   TEXT,
  PRIMARY KEY (close, loan)
) STRICT, WITHOUT ROWID;
)sql";

// Step 3: what a loan's outcome keeps of the ledger's figures, so that a run can tell a loan
// whose installment repeats the closed period's while its balance and principal reached did
// not move (the ledger was probably not brought in).
inline constexpr const char* kSchemaStep3 = R"sql(
ALTER TABLE loan_outcomes ADD COLUMN balance REAL;     -- the O_SLDMSP answer the loan loaded
ALTER TABLE loan_outcomes ADD COLUMN amortizado REAL;  -- MSP:Amortizado as loaded
)sql";

// Step 4: what each loan's call of the period's current run decided and from which figures, so
// that the stored results can be explained and shown again without calling anything.
inline constexpr const char* kSchemaStep4 = R"sql(
-- The trace of each loan's call in the current run of a period, with the records as they were
-- loaded for it; replaced with the period's results.
CREATE TABLE loan_traces (
  period        TEXT NOT NULL REFERENCES periods(id),
  seq           INTEGER NOT NULL,   -- the loan's place in the run, from 1
  loan          TEXT NOT NULL REFERENCES loans(loan),
  employee      TEXT NOT NULL,
  rows          INTEGER NOT NULL,   -- rows the call posted
  motivo_cuota  INTEGER NOT NULL,   -- TARVO_REASON_* of the installment
  motivo_int    INTEGER NOT NULL,   -- of the interest
  motivo_adic   INTEGER NOT NULL,   -- of the additional charge
  halts         INTEGER NOT NULL,   -- halts of the call answered "go on"
  trace         TEXT NOT NULL,      -- every field of the trace by its name, as JSON
  msp           BLOB NOT NULL,      -- MSP and CMP as loaded, before the call
  cmp           BLOB NOT NULL,
  balance       REAL NOT NULL,      -- O_SLDMSP's answer for the loan's own concept
  defaults      TEXT NOT NULL,      -- settings answered with the caller's default, one a line
  PRIMARY KEY (period, seq)
) STRICT;  -- rows of half a kilobyte and more: a rowid table keeps them compact
CREATE UNIQUE INDEX loan_traces_by_loan ON loan_traces(period, loan);

-- CPR and TNM as the period's current run loaded them, the same for all its loans.
CREATE TABLE period_traces (
  period  TEXT NOT NULL PRIMARY KEY REFERENCES periods(id),
  run_at  TEXT NOT NULL,   -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  cpr     BLOB NOT NULL,
  tnm     BLOB NOT NULL
) STRICT;
)sql";

// Step 5: the last interest dates that an import set back, on request, before where the close
// in force had left them: the days since are charged again, and the book keeps who asked.
inline constexpr const char* kSchemaStep5 = R"sql(
-- A loan's last interest date that `import --reset-interest-dates` set back before, or cleared
-- from, the date the close in force had left it at.
CREATE TABLE interest_resets (
  loan              TEXT NOT NULL REFERENCES loans(loan),
  seq               INTEGER NOT NULL,  -- the loan's resets, from 1
  close             INTEGER NOT NULL REFERENCES closes(id),  -- the close whose date it undid
  reset_at          TEXT NOT NULL,     -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  f_ult_int_before  TEXT,              -- as the book held it
  f_ult_int_after   TEXT,              -- as the import set it; NULL: cleared
  file              TEXT NOT NULL,     -- the file imported ("standard input")
  PRIMARY KEY (loan, seq)
) STRICT, WITHOUT ROWID;
)sql";

// Step 6: the loan ledger that a close posts. Each loan whose installment the period charged
// has its balance lowered and its principal reached (amortizado) moved to the schedule's next
// entry, by the rule the book's setting tarvo.ledger names; the figures before and after are
// kept, so that a reopen puts back exactly these. A book of an earlier release is upgraded to
// the rule "external": its office brings the ledger in, and the close posts nothing.
// amortizado is the principal total through the entry to charge next (app/month/next_entry.h):
// a running total of the schedule exactly as the walk adds it, not the principal repaid.
inline constexpr const char* kSchemaStep6 = R"sql(
-- What a close posted to each loan's ledger, one row a loan whose installment the close's run
-- charged (none for the rule 'external'); a reopen puts the figures before back. The rows of
-- a reopened close stay, as its close row does: the posting in force is that of the latest
-- close of the loan not reopened.
CREATE TABLE close_ledger (
  close              INTEGER NOT NULL REFERENCES closes(id),
  loan               TEXT NOT NULL REFERENCES loans(loan),
  rule               TEXT NOT NULL,     -- tarvo.ledger at the close: 'principal', 'installment'
  concept            TEXT NOT NULL,     -- the balance's concept, the loan's cpt_cuota
  balance_before     REAL NOT NULL,     -- balances.balance as the run loaded it
  balance_after      REAL NOT NULL,     -- lowered by the entry's principal or the installment
                                        -- posted, never below 0
  amortizado_before  REAL NOT NULL,     -- loans.amortizado as the run loaded it
  amortizado_after   REAL NOT NULL,     -- the running total of next_entry; with none, just
                                        -- above every running total (the walk runs out)
  entry              INTEGER NOT NULL,  -- schedule seq of the entry the period charged
  next_entry         INTEGER,           -- seq of the entry amortizado_after reaches; NULL: none
  passed             INTEGER NOT NULL,  -- entries between the two that no walk can reach (no
                                        -- principal, a negative one)
  settled            INTEGER NOT NULL,  -- 1: the balance fell to 0
  PRIMARY KEY (close, loan)
) STRICT, WITHOUT ROWID;

INSERT OR IGNORE INTO settings (scope, name, value, description) VALUES ('', 'tarvo.ledger',
  'external', 'What a close posts to the loan ledger: principal, installment or external');
)sql";

// Step 7: each loan's fingerprint part by part, so that a close refused because the inputs
// changed since the run says what changed. The rows of a run of an earlier release keep none.
inline constexpr const char* kSchemaStep7 = R"sql(
ALTER TABLE loan_outcomes ADD COLUMN parts TEXT;  -- the parts' digests (loan_inputs.h); NULL: none
)sql";

// Step 8: the office's words for its keys, optional: an employee's name and a concept's
// description, shown beside the id and the code. No run reads them.
inline constexpr const char* kSchemaStep8 = R"sql(
-- An employee's name, for a person reading a listing or the report.
CREATE TABLE employees (
  employee  TEXT NOT NULL PRIMARY KEY,  -- as loans.employee names it
  name      TEXT NOT NULL
) STRICT, WITHOUT ROWID;

-- A concept's description, for a person reading a listing or the report.
CREATE TABLE concepts (
  code         TEXT NOT NULL PRIMARY KEY,  -- as the configurations and results name it
  description  TEXT NOT NULL
) STRICT, WITHOUT ROWID;
)sql";

// The steps in order: a book of user_version v has been through the first v of them. Step 9
// is in app/book/schema_log_steps.h, and each step from 10 on in a file of its own,
// app/book/schema_stepN.h, which says what the step keeps.
inline constexpr const char* kSchemaSteps[] = {kSchemaStep1,
                                               kSchemaStep2,
                                               kSchemaStep3,
                                               kSchemaStep4,
                                               kSchemaStep5,
                                               kSchemaStep6,
                                               kSchemaStep7,
                                               kSchemaStep8,
                                               kSchemaStep9,
                                               kSchemaStep10,
                                               kSchemaStep11,
                                               kSchemaStep12,
                                               kSchemaStepInsertedKeys,
                                               kSchemaStepCallForm,
                                               kSchemaStepCloseRows};
static_assert(std::size(kSchemaSteps) == kSchemaVersion);

// Every table that tables.h describes is made, with those columns in that order, by step 1
// (the run's inputs) or step 8 (the names), STRICT: the run reads their values without
// checking their storage class again.
static_assert([] {
  for (const TableDef& t : kTables) {
    bool made = false;
    for (const char* step : {kSchemaStep1, kSchemaStep8}) {
      made = made || (schema_lists(step, t) && schema_is_strict(step, t.name));
    }
    if (!made) return false;
  }
  return true;
}());

// The tables `tarvo import` loads, in an order in which their references can be satisfied.
std::span<const TableDef> importable_tables();
const TableDef* find_table(std::string_view name);
// Their names in that order, separated by ", ", for a message about an unknown table.
std::string table_names();

// Opens an existing book; a bad-input failure "PATH: why" when it is missing, cannot be
// opened, is not a tarvo book (see above), or is of a later schema version, and a failure of
// the environment (exit 1) when the file cannot be read or locked. The version and the schema
// are read in one read transaction. A read-only connection to a book of an earlier version
// gets the steps it lacks in its TEMP schema: the tables a step makes, empty, and a TEMP copy
// of each table of the file that a step changes, changed (the file is not touched); a writable
// one must call upgrade_book() inside its first transaction.
//
// A run stopped in the middle (killed, or the machine went down) can leave the book with a
// hot journal: the pages as they were before that run, to be written back before anything
// reads the book. A read-write open does that by itself. A read-only open (a command that only
// reads) does it first through a read-write connection when the book and its folder can be
// written, and otherwise fails (the environment's failure) saying what that needs.
Result<Db> open_book(const std::string& path, bool writable);
// Inside an open write transaction: checks the version and the schema again (another command
// may have upgraded or changed the book since it was opened), then runs the schema steps the
// book has not been through and sets its user_version; nothing more when it is up to date.
// Throws DbError (SQLITE_NOTADB, saying why, for a book open_book() would now refuse).
void upgrade_book(Db& db);
// Creates the schema on an open, empty connection (e.g. ":memory:"). Throws DbError.
void init_schema(Db& db);
// Why the encoding and schema of an open book are not those of a book of schema version
// `version` (1 to kSchemaVersion) as this release writes it; empty when they are.
std::string schema_difference(Db& db, std::int32_t version);

// 'YYYY-MM-DD' naming a real day (years 0001 to 9999), as a stored date.
std::optional<host::StoredDate> parse_iso_date(std::string_view s);
// 'YYYY-MM-DD' of a stored date that names a real day; empty for one that does not.
std::string format_iso_date(host::StoredDate d);

}  // namespace tarvo::app
