// The tables of the loan book that `tarvo import` loads and `tarvo run` reads, column by
// column, written once: each column's name, its type, whether a value is required, its
// limits, the row it refers to, and the host record field it is loaded into.
//
// A column loaded into a record field takes its limits from the field, so that what the book
// holds always fits what the plug-in reads: a text at most the field's width less its NUL
// (MSP:Prestamo, 21 bytes: 20), an integer the 32 bits of a LONG. The record fields come from
// the C header's field lists (host/tarvo_records.h), the one layout of the records.
//
// A real column holds finite reals of at most kRealLimit in magnitude.
//
// From these tables follow: the importer's columns, limits, references, keys and per-table
// rules; the run's loan query, its column order and the checks of every value it loads; the
// replay's field names. The schema (book.h) is checked against them when it compiles
// (schema_check.h).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/tarvo_host.h"

namespace tarvo::app {

// A field of a host record, as the C header lists it.
enum class FieldKind {
  none = 0,
  text = TARVO_KIND_TEXT,
  real = TARVO_KIND_REAL,
  long_ = TARVO_KIND_LONG,
  date = TARVO_KIND_DATE
};

struct RecordField {
  std::string_view record;  // "msp", "cmp", "cpr", "tnm", "cep"; empty: no field
  std::string_view name;    // "Prestamo"
  FieldKind kind = FieldKind::none;
  std::size_t offset = 0;
  std::size_t width = 0;  // bytes; a text's counts its NUL
};

#define TARVO_APP_RECORD_FIELD(rec, field, kind, off, width) \
  RecordField{#rec, #field, static_cast<FieldKind>(TARVO_KIND_##kind), off, width},
inline constexpr RecordField kRecordFields[] = {
    TARVO_MSP_FIELDS(TARVO_APP_RECORD_FIELD) TARVO_CMP_FIELDS(TARVO_APP_RECORD_FIELD)
        TARVO_CPR_FIELDS(TARVO_APP_RECORD_FIELD) TARVO_TNM_FIELDS(TARVO_APP_RECORD_FIELD)
            TARVO_CEP_FIELDS(TARVO_APP_RECORD_FIELD)};
#undef TARVO_APP_RECORD_FIELD

// The fields of one record, in offset order.
constexpr std::span<const RecordField> record_fields(std::string_view record) {
  std::size_t first = 0, n = 0;
  for (std::size_t i = 0; i < std::size(kRecordFields); ++i) {
    if (kRecordFields[i].record != record) continue;
    if (n == 0) first = i;
    ++n;
  }
  return std::span<const RecordField>(kRecordFields).subspan(first, n);
}

consteval RecordField record_field(std::string_view record, std::string_view name) {
  for (const RecordField& f : kRecordFields) {
    if (f.record == record && f.name == name) return f;
  }
  throw "no such record field";  // a compile error
}

enum class ColumnType { text, real, integer, date };

// The largest magnitude of a real the book holds (an amount, a balance, a rate, a payroll
// type's figure), either sign. A binary64 reaches 1.8e308, and two amounts of 1.5e308 already
// add up to infinity: a run's totals, a period's, a report's would read inf or nan. Bounded at
// 1e15, a sum of a book's amounts stays finite however many rows it adds (2^53 rows of 1e15
// are 9e30), while the bound is still ten thousand times the largest loan an office keys.
inline constexpr double kRealLimit = 1e15;

// A stored value that breaks its column's rules, so that it cannot be loaded as its record
// field takes it: the run stops with it (the book's guard, app/book_guard.h, names the book).
struct BadValue {
  std::string what;  // "loan \"PR-1\": f_ult_int \"soon\" is not a date"
};

struct Column {
  std::string_view name;
  ColumnType type;
  bool required = false;         // must be named in the header and be non-empty
  std::size_t max_len = 0;       // texts: most bytes
  std::string_view ref_table{};  // must name an existing row of ref_table(ref_column)
  std::string_view ref_column{};
  std::int64_t min = INT32_MIN;  // integers
  std::int64_t max = INT32_MAX;
  double max_abs = kRealLimit;  // reals: from -max_abs to max_abs
  RecordField field{};          // the record field the run loads it into; none for the others
  // For a person (`tarvo schema`, `tarvo template`): what the column means, in a sentence,
  // and a value of a small example book, the one row of each table's template.
  std::string_view meaning{};
  std::string_view example{};
  // A text that may hold no value (NULL): an empty field that is not quoted; "" is the
  // empty text.
  bool nullable = false;
};

consteval Column or_null(Column c) {
  if (c.type != ColumnType::text || c.required) throw "only an optional text may be NULL";
  c.nullable = true;
  return c;
}

// Column c with its meaning and its example value.
consteval Column about(Column c, std::string_view meaning, std::string_view example) {
  if (meaning.empty()) throw "every column says what it means";
  c.meaning = meaning;
  c.example = example;
  return c;
}

// Column c loaded into the field of record: its type must be the field's kind, and a text
// takes the field's size as its limit.
consteval Column loaded(Column c, std::string_view record, std::string_view name) {
  const RecordField f = record_field(record, name);
  constexpr FieldKind kKind[] = {FieldKind::text, FieldKind::real, FieldKind::long_,
                                 FieldKind::date};
  if (kKind[static_cast<int>(c.type)] != f.kind) throw "the column's type is not its field's";
  if (c.type == ColumnType::text) {
    if (c.max_len != 0) throw "a loaded text takes its limit from its field";
    c.max_len = f.width - 1;
  }
  c.field = f;
  return c;
}

// A table's rule that involves more than one of its columns.
struct TableRules {
  // A column numbered by the importer when a row leaves it out (or empty): one after the
  // largest of the rows with the same value in `within`.
  std::string_view numbered{}, within{};
  // A column that must not be less than another one of the same row (dates compare as text).
  std::string_view not_before{}, after_of{};
};

struct TableDef {
  std::string_view name;
  std::span<const Column> columns;
  std::span<const std::string_view> key;  // the primary key's columns
  // Columns besides keys and references that other rows are matched by (a loan's employee
  // finds its settings by scope, a configuration's cpt_cuota its balances by concept).
  std::span<const std::string_view> joined = {};
  TableRules rules = {};
};

namespace tables {

using T = ColumnType;

inline constexpr Column kPayrollTypes[] = {
    about({"id", T::text, true, 20}, "The payroll type's key, named by its periods and loans.",
          "MEN"),
    about(loaded({"divisor", T::real}, "tnm", "Divisor"),
          "Divides the additional charge (with 1000): rate / 100 x amount x days x factor / "
          "(divisor x 1000).",
          "1"),
    about(loaded({"factor", T::real}, "tnm", "Factor"), "Multiplies the additional charge.", "1"),
    about(loaded({"max_dias", T::real}, "tnm", "Max_Dias"),
          "The most days one period counts; a longer period counts this many (cut to whole "
          "days).",
          "30"),
};
inline constexpr Column kConceptConfigs[] = {
    about({"id", T::text, true, 20}, "The configuration's key, named by the loans that use it.",
          "STD"),
    about(loaded({"cpt_cuota", T::text}, "cmp", "Cpt_Cuota"),
          "Concept code of the installment, and the concept whose balance is read; a posted "
          "row keeps its first 4 characters.",
          "C100"),
    about(loaded({"cpt_int", T::text}, "cmp", "Cpt_Int"),
          "Concept code of the interest; empty: no interest.", "C101"),
    about(loaded({"desc_saldo", T::real}, "cmp", "Desc_Saldo"),
          "Amount taken off the balance before the interest is computed on it.", "0"),
    about(loaded({"cpt_adic", T::text}, "cmp", "Cpt_Adic"),
          "Concept code of the additional charge (its first 4 characters are posted); empty: "
          "no additional charge.",
          "C102"),
    about(loaded({"monto_min", T::real}, "cmp", "Monto_Min"),
          "The additional charge applies only to loans whose amount is greater than this.", "0"),
};
inline constexpr Column kPeriods[] = {
    about({"id", T::text, true, 20}, "The period's key, given to tarvo run --period.", "2026-01"),
    about({"payroll_type", T::text, true, 20, "payroll_types", "id"},
          "The payroll type whose loans the period charges.", "MEN"),
    about(loaded({"first_day", T::date, true}, "cpr", "F_Ini"),
          "First day of the period, YYYY-MM-DD.", "2026-01-01"),
    about(loaded({"last_day", T::date, true}, "cpr", "F_Fin"),
          "Last day of the period, YYYY-MM-DD; the interest is charged up to it.", "2026-01-31"),
};
inline constexpr Column kLoans[] = {
    about(loaded({"loan", T::text, true}, "msp", "Prestamo"),
          "The loan's key; the schedule file's key holds its first 12 characters, so a longer "
          "key with schedule entries never finds them.",
          "PR-0001"),
    about(loaded({"employee", T::text, true}, "msp", "Empleado"),
          "The employee who owes the loan; the settings of this scope apply to the loan.", "E-01"),
    about({"payroll_type", T::text, true, 20, "payroll_types", "id"},
          "The payroll type whose periods charge the loan.", "MEN"),
    about({"config", T::text, true, 20, "concept_configs", "id"},
          "The concept configuration: which concepts the loan posts.", "STD"),
    about(loaded({"f_ini_int", T::date}, "msp", "F_Ini_Int"),
          "Day the interest starts; copied into f_ult_int when that is empty.", "2025-06-01"),
    about(loaded({"monto", T::real}, "msp", "Monto"),
          "The loan's amount, on which the additional charge is computed.", "12000"),
    about(loaded({"amortizado", T::real}, "msp", "Amortizado"),
          "The principal total through the entry to charge this period (not the principal "
          "repaid before it, which charges the entry already paid): the installment is the "
          "first schedule entry, in seq order, at which the running total of capital, added "
          "in binary, reaches it; tarvo check names a value a hair on the other side of a "
          "total.",
          "0"),
    about(loaded({"tp_int", T::text}, "msp", "Tp_Int"),
          "Interest mode: A bears interest, V bears it reduced by the installment, anything "
          "else (a lower-case a too) none.",
          "A"),
    about(loaded({"tasa_int", T::real}, "msp", "Tasa_Int"), "Yearly interest rate, in percent.",
          "12"),
    about(loaded({"per_i", T::integer}, "msp", "Per_I"),
          "Days between two elapsed-day interest charges; 0: the period's days, written back "
          "by the run.",
          "0"),
    about(loaded({"f_ult_int", T::date}, "msp", "F_Ult_Int"),
          "Day of the last interest charge; empty: f_ini_int, written back by the run.", ""),
    about(loaded({"tasa_adic", T::real}, "msp", "Tasa_Adic"),
          "Rate of the additional charge, in percent; 0: none.", "2"),
    about(loaded({"base_int", T::text}, "msp", "Base_Int"),
          "Year basis: J the actual days of the year, anything else (C, a lower-case j too) a "
          "360-day year.",
          "J"),
};
inline constexpr Column kSchedule[] = {
    about({"loan", T::text, true, 20, "loans", "loan"}, "The loan whose entry this is.", "PR-0001"),
    about({"seq", T::integer, false, 0, {}, {}, 1, INT32_MAX},
          "The entry's number within its loan; empty: numbered after the loan's last entry.", "1"),
    about(loaded({"capital", T::real}, "cep", "Capital"),
          "Principal part of the entry, added up by the schedule walk.", "1000"),
    about(loaded({"cuota", T::real}, "cep", "Cuota"),
          "Installment of the entry, charged when the walk stops at it (never more than the "
          "balance).",
          "1120"),
};
inline constexpr Column kBalances[] = {
    about({"loan", T::text, true, 20, "loans", "loan"}, "The loan whose balance this is.",
          "PR-0001"),
    // Matched against CMP:Cpt_Cuota, so as long as that field takes.
    about({"concept", T::text, true, record_field("cmp", "Cpt_Cuota").width - 1},
          "The concept of the balance; the one read is the loan's cpt_cuota, any other is "
          "never read.",
          "C100"),
    about({"balance", T::real},
          "The outstanding balance; 0 or less (or none under cpt_cuota): nothing is charged.",
          "9000"),
};
inline constexpr Column kSettings[] = {
    about({"scope", T::text, false, 20},
          "An employee's id, whose loans read this row first, or empty for the whole book.", ""),
    about({"name", T::text, true, 64},
          "The setting's name: MSP:TpCalcInt (N period method, D elapsed days) or MSPDEBUGINT "
          "(S shows the not-due diagnostic).",
          "MSP:TpCalcInt"),
    about({"value", T::text, false, 255},
          "The value the rules read: its first 4 characters, blanks at the end dropped.", "N"),
    about(or_null({"description", T::text, false, 255}), "What the setting is for, for a person.",
          "Tipo de Calculo De Interses N-Normal , D-Dias"),
    about(or_null({"type_name", T::text, false, 64}), "The host's type name of the value.",
          "Afanumerica"),
    about(or_null({"default_value", T::text, false, 255}),
          "The value the rules take when it is absent.", "N"),
};

// A person's words for the keys of the book: optional, read by the listings and the report
// beside the employee and the concept, never by the run (they are no input of a loan's call).
// The longest concept code any posted row or configuration names.
inline constexpr std::size_t kConceptCodeLimit =
    std::max({record_field("cmp", "Cpt_Cuota").width, record_field("cmp", "Cpt_Int").width,
              record_field("cmp", "Cpt_Adic").width}) -
    1;
inline constexpr Column kEmployees[] = {
    about({"employee", T::text, true, record_field("msp", "Empleado").width - 1},
          "The employee's id, as the loans name it.", "E-01"),
    about({"name", T::text, true, 200}, "The employee's name, shown beside the id.", "Ana Ruiz"),
};
inline constexpr Column kConcepts[] = {
    about({"code", T::text, true, kConceptCodeLimit},
          "The concept's code, as the configurations and the posted rows name it.", "C100"),
    about({"description", T::text, true, 200}, "What the concept is, shown beside the code.",
          "Loan installment"),
};

inline constexpr std::string_view kIdKey[] = {"id"};
inline constexpr std::string_view kEmployeeKey[] = {"employee"};
inline constexpr std::string_view kCodeKey[] = {"code"};
inline constexpr std::string_view kLoanKey[] = {"loan"};
inline constexpr std::string_view kScheduleKey[] = {"loan", "seq"};
inline constexpr std::string_view kBalanceKey[] = {"loan", "concept"};
inline constexpr std::string_view kSettingKey[] = {"scope", "name"};
inline constexpr std::string_view kConfigJoined[] = {"cpt_cuota"};
inline constexpr std::string_view kLoanJoined[] = {"employee"};

}  // namespace tables

// The tables `tarvo import` loads, in an order in which their references can be satisfied.
// employees and concepts come last: nothing refers to them, and a book may do without them.
inline constexpr std::array<TableDef, 9> kTables = {{
    {"payroll_types", tables::kPayrollTypes, tables::kIdKey},
    {"concept_configs", tables::kConceptConfigs, tables::kIdKey, tables::kConfigJoined},
    {"periods",
     tables::kPeriods,
     tables::kIdKey,
     {},
     {.not_before = "last_day", .after_of = "first_day"}},
    {"loans", tables::kLoans, tables::kLoanKey, tables::kLoanJoined},
    {"schedule",
     tables::kSchedule,
     tables::kScheduleKey,
     {},
     {.numbered = "seq", .within = "loan"}},
    {"balances", tables::kBalances, tables::kBalanceKey},
    {"settings", tables::kSettings, tables::kSettingKey},
    {"employees", tables::kEmployees, tables::kEmployeeKey},
    {"concepts", tables::kConcepts, tables::kCodeKey},
}};

// The host compares texts blank-padded: to it "PR-1" and "PR-1 " are one loan, and a text
// of blanks is empty. The book compares keys and joins exactly, so a value that rows are
// matched by (a key, a reference, a join) is refused with blanks at its end: it would be a
// second loan beside the first, or a reference that finds nothing.
constexpr bool matched_by(const TableDef& table, const Column& c) {
  if (!c.ref_table.empty()) return true;
  for (std::string_view k : table.key) {
    if (k == c.name) return true;
  }
  for (std::string_view k : table.joined) {
    if (k == c.name) return true;
  }
  return false;
}

consteval const TableDef& table(std::string_view name) {
  for (const TableDef& t : kTables) {
    if (t.name == name) return t;
  }
  throw "no such table";
}

// The index of a table's column, for statements that list the columns in table order.
consteval int column_index(std::span<const Column> columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  throw "no such column";
}

// The same, for a name known only when it runs; -1 when there is no such column.
constexpr int column_index_of(std::span<const Column> columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace tarvo::app
