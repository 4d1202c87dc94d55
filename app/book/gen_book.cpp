#include "app/book/gen_book.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "app/book/book.h"
#include "app/book/new_book.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

namespace {

// SplitMix64: small, fast, and the same on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0 <= r < n, n >= 1 (the slight bias of a modulus does not matter here).
  std::int64_t below(std::int64_t n) {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(n));
  }
  // true with probability percent / 100.
  bool percent(int p) { return below(100) < p; }
  // An amount of whole cents in [lo, hi).
  double cents(double lo, double hi) {
    const auto span = static_cast<std::int64_t>((hi - lo) * 100);
    return lo + static_cast<double>(below(span > 0 ? span : 1)) / 100.0;
  }

 private:
  std::uint64_t s_;
};

double round_cents(double v) {
  return std::round(v * 100.0) / 100.0;
}

std::string loan_key(std::int64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "L%09lld", static_cast<long long>(i));
  return buf;
}

std::string employee_id(std::int64_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "E%08lld", static_cast<long long>(i));
  return buf;
}

// 'YYYY-MM-DD' of a day counted from 2024-01-01 (day 0).
std::string iso_day(int d) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::year{2024} / 1 / 1} +
                                        std::chrono::days{d}};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()) % 10000,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

constexpr int kDay2025Dec01 = 366 + 334;  // 2024 is a leap year

struct Config {
  const char* id;
  const char* cpt_cuota;
  const char* cpt_int;
  double desc_saldo;
  const char* cpt_adic;
  double monto_min;
};

constexpr Config kConfigs[] = {
    {"STD", "CUO", "INT", 0, "ADI", 0},
    {"DESC", "CUO", "INT", 50, "ADI", 5000},
    {"NOADI", "CUO2", "INT2", 0, "", 0},
    {"NOINT", "CUO3", "", 0, "ADI3", 1000},
};

constexpr const char* kGivenNames[] = {"Ana",     "Bruno", "Carla", "Diego", "Elena",  "Fermín",
                                       "Gloria",  "Hugo",  "Inés",  "Jorge", "Lucía",  "Marta",
                                       "Nicolás", "Olga",  "Pablo", "Rosa",  "Sergio", "Teresa"};
constexpr const char* kSurnames[] = {"Álvarez", "Benítez", "Castro",  "Domínguez", "Espinoza",
                                     "Fuentes", "García",  "Herrera", "Iglesias",  "Jiménez",
                                     "López",   "Molina",  "Navarro", "Ortega",    "Pérez",
                                     "Quiroga", "Ruiz",    "Sánchez", "Torres",    "Vargas"};

// The description of each concept code the configurations name.
constexpr std::pair<const char*, const char*> kDescriptions[] = {
    {"CUO", "Loan installment"},
    {"INT", "Loan interest"},
    {"ADI", "Loan additional charge"},
    {"CUO2", "Installment, no additional charge"},
    {"INT2", "Interest, no additional charge"},
    {"CUO3", "Installment, no interest"},
    {"ADI3", "Additional charge, no interest"}};

// Employee number emp's name: a given name and two surnames.
std::string employee_name(std::uint64_t seed, std::int64_t emp) {
  Rng r(seed * 0x9e3779b97f4a7c15ULL + 0x6e616d6573ULL + static_cast<std::uint64_t>(emp));
  std::string name = kGivenNames[r.below(static_cast<std::int64_t>(std::size(kGivenNames)))];
  for (int i = 0; i < 2; ++i) {
    name += ' ';
    name += kSurnames[r.below(static_cast<std::int64_t>(std::size(kSurnames)))];
  }
  return name;
}

// "INSERT INTO table (every column, in table order) VALUES (?1, ...)", rows rows at a time.
std::string insert_sql(const TableDef& t, int rows = 1) {
  std::string sql = "INSERT INTO " + std::string(t.name) + " (";
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    sql += (i ? ", " : "") + std::string(t.columns[i].name);
  }
  sql += ") VALUES ";
  int p = 0;
  for (int r = 0; r < rows; ++r) {
    sql += r ? ",(" : "(";
    for (std::size_t i = 0; i < t.columns.size(); ++i)
      sql += (i ? ",?" : "?") + std::to_string(++p);
    sql += ")";
  }
  return sql;
}

// The parameter of a column in insert_sql()'s statement (of its first row).
consteval int param(std::string_view table_name, std::string_view column) {
  return column_index(table(table_name).columns, column) + 1;
}

constexpr std::string_view kTpName = "MSP:TpCalcInt";
constexpr std::string_view kTpDesc = "Tipo de Calculo De Interses N-Normal , D-Dias";
// Entries go in kBatch to a statement: one step per batch instead of one per entry.
constexpr std::int64_t kBatch = 16;

// The statements of the generator, each prepared once.
class Writer {
 public:
  explicit Writer(Db& db)
      : db_(db),
        setting_(db.get(), insert_sql(table("settings"))),
        loan_(db.get(), insert_sql(table("loans"))),
        entry_(db.get(), insert_sql(table("schedule"))),
        batch_(db.get(), insert_sql(table("schedule"), kBatch)),
        balance_(db.get(), insert_sql(table("balances"))),
        name_(db.get(), insert_sql(table("employees"))) {}

  // The payroll type, the period, the configurations and the book's settings; with names, the
  // concepts' descriptions.
  void fixed_rows(bool names) {
    Stmt(db_.get(),
         "INSERT INTO payroll_types (id, divisor, factor, max_dias) VALUES ('MEN', 1, 1, 30)")
        .step();
    Stmt per(db_.get(),
             "INSERT INTO periods (id, payroll_type, first_day, last_day) "
             "VALUES (?1, 'MEN', '2026-01-01', '2026-01-31')");
    per.bind(1, std::string_view(kGenPeriod)).step();
    Stmt cfg(db_.get(), insert_sql(table("concept_configs")));
    for (const Config& c : kConfigs) {
      cfg.reset();
      cfg.bind(param("concept_configs", "id"), std::string_view(c.id))
          .bind(param("concept_configs", "cpt_cuota"), std::string_view(c.cpt_cuota))
          .bind(param("concept_configs", "cpt_int"), std::string_view(c.cpt_int))
          .bind(param("concept_configs", "desc_saldo"), c.desc_saldo)
          .bind(param("concept_configs", "cpt_adic"), std::string_view(c.cpt_adic))
          .bind(param("concept_configs", "monto_min"), c.monto_min);
      cfg.step();
    }
    setting("", kTpName, "N", kTpDesc, "Afanumerica", "N");
    setting("", "MSPDEBUGINT", "0", "Visualizar Generacion de Intereses", "Numerica", "0");
    if (!names) return;
    Stmt described(db_.get(), insert_sql(table("concepts")));
    for (const auto& [code, description] : kDescriptions) {
      described.reset();
      described.bind(param("concepts", "code"), std::string_view(code))
          .bind(param("concepts", "description"), std::string_view(description))
          .step();
    }
  }

  void setting(std::string_view scope, std::string_view name, std::string_view value,
               std::string_view description, std::string_view type_name,
               std::string_view default_value) {
    setting_.reset();
    setting_.bind(param("settings", "scope"), scope)
        .bind(param("settings", "name"), name)
        .bind(param("settings", "value"), value)
        .bind(param("settings", "description"), description)
        .bind(param("settings", "type_name"), type_name)
        .bind(param("settings", "default_value"), default_value);
    setting_.step();
  }

  // Loan number i, its schedule entries and its balance.
  void loan(std::int64_t i, const GenOptions& o, GenStats* stats);

 private:
  void schedule(const std::string& key, std::int64_t n, double capital, double cuota);

  Db& db_;
  Stmt setting_, loan_, entry_, batch_, balance_, name_;
};

void Writer::loan(std::int64_t i, const GenOptions& o, GenStats* stats) {
  Rng r(o.seed * 0x100000001b3ULL + static_cast<std::uint64_t>(i));
  const std::string key = loan_key(i);
  // Two loans in three belong to an employee of their own; the rest share one with the
  // loan before them. One employee in three reads the elapsed-day method from a setting.
  const std::int64_t emp = (i % 3 == 2) ? i - 1 : i;
  const std::string employee = employee_id(emp);
  if (emp == i && emp % 3 == 0) setting(employee, kTpName, "D", kTpDesc, "Afanumerica", "N");
  if (emp == i && o.names) {
    name_.reset();
    name_.bind(param("employees", "employee"), std::string_view(employee))
        .bind(param("employees", "name"), std::string_view(employee_name(o.seed, emp)))
        .step();
  }

  const std::int64_t k = o.entries;
  const Config& c = kConfigs[r.below(static_cast<std::int64_t>(std::size(kConfigs)))];
  const double monto = r.cents(1000, 100000);
  const std::int64_t n = r.percent(5) ? 0 : k / 2 + r.below(k + 1);
  const double capital = n ? round_cents(monto / static_cast<double>(n)) : 0.0;
  const double rate = static_cast<double>(6 + r.below(31));  // 6 to 36 percent a year
  const double interest = round_cents(monto * rate / 1200.0 / 2.0);

  double amortizado = 0;
  if (r.percent(5)) {
    amortizado = monto + 1;  // fully amortized: the walk runs out
  } else if (n) {
    // The principal total through the entry to charge, added in binary64 as the walk adds it:
    // the walk stops at that entry exactly (none paid yet: 0, the first entry). A total typed
    // to the cent may lie a hair above the walk's and pass the entry meant.
    const std::int64_t paid = r.below(n);
    for (std::int64_t e = 0; e < paid; ++e) amortizado += capital;
  }
  const int tp = static_cast<int>(r.below(10));
  const char* tp_int = tp < 6 ? "A" : tp < 9 ? "V" : "";
  const char* base_int = r.percent(50) ? "J" : "C";
  const int per_i = r.percent(20) ? 0 : 30;
  const std::string f_ini = iso_day(static_cast<int>(r.below(kDay2025Dec01)));
  // Last interest from 1 December 2025 to 10 January 2026: most loans are due, some not.
  const bool no_ult = r.percent(10);
  const std::string f_ult = iso_day(kDay2025Dec01 + static_cast<int>(r.below(41)));
  const double tasa_adic = r.percent(50) ? static_cast<double>(1 + r.below(3)) : 0.0;

  loan_.reset();
  loan_.bind(param("loans", "loan"), std::string_view(key))
      .bind(param("loans", "employee"), std::string_view(employee))
      .bind(param("loans", "payroll_type"), std::string_view("MEN"))
      .bind(param("loans", "config"), std::string_view(c.id))
      .bind(param("loans", "f_ini_int"), std::string_view(f_ini))
      .bind(param("loans", "monto"), monto)
      .bind(param("loans", "amortizado"), amortizado)
      .bind(param("loans", "tp_int"), std::string_view(tp_int))
      .bind(param("loans", "tasa_int"), rate)
      .bind(param("loans", "per_i"), std::int64_t{per_i})
      .bind(param("loans", "tasa_adic"), tasa_adic)
      .bind(param("loans", "base_int"), std::string_view(base_int));
  if (no_ult) {
    loan_.bind_null(param("loans", "f_ult_int"));
  } else {
    loan_.bind(param("loans", "f_ult_int"), std::string_view(f_ult));
  }
  loan_.step();

  schedule(key, n, capital, capital + interest);
  stats->entries += n;

  const double balance =
      r.percent(2) ? 0.0 : round_cents(monto - (amortizado < monto ? amortizado : 0.0));
  balance_.reset();
  balance_.bind(param("balances", "loan"), std::string_view(key))
      .bind(param("balances", "concept"), std::string_view(c.cpt_cuota))
      .bind(param("balances", "balance"), balance);
  balance_.step();
  ++stats->loans;
}

// Entries 1 to n of the loan, kBatch to a statement and the rest one by one.
void Writer::schedule(const std::string& key, std::int64_t n, double capital, double cuota) {
  constexpr int kColumns = static_cast<int>(std::size(tables::kSchedule));
  std::int64_t e = 1;
  for (; e + kBatch - 1 <= n; e += kBatch) {
    batch_.reset();
    for (std::int64_t b = 0; b < kBatch; ++b) {
      const int at = static_cast<int>(b) * kColumns;
      batch_.bind(at + param("schedule", "loan"), std::string_view(key))
          .bind(at + param("schedule", "seq"), e + b)
          .bind(at + param("schedule", "capital"), capital)
          .bind(at + param("schedule", "cuota"), cuota);
    }
    batch_.step();
  }
  for (; e <= n; ++e) {
    entry_.reset();
    entry_.bind(param("schedule", "loan"), std::string_view(key))
        .bind(param("schedule", "seq"), e)
        .bind(param("schedule", "capital"), capital)
        .bind(param("schedule", "cuota"), cuota);
    entry_.step();
  }
}

void fill(Db& db, const GenOptions& o, GenStats* stats) {
  // A book under construction under a temporary name: nothing reads it until the rename, and
  // a failure deletes it, so the journal buys nothing.
  // Every reference is satisfied by construction (the rows go in in dependency order), so
  // checking each one on insert only doubles the work.
  db.exec("PRAGMA foreign_keys = OFF");
  db.exec("PRAGMA journal_mode = OFF");
  db.exec("PRAGMA synchronous = OFF");
  db.exec("PRAGMA cache_size = -262144");
  db.exec("BEGIN");
  Writer w(db);
  w.fixed_rows(o.names);
  for (std::int64_t i = 0; i < o.loans; ++i) w.loan(i, o, stats);
  db.exec("COMMIT");
}

}  // namespace

Result<GenStats> gen_book(const std::string& path, const GenOptions& o) {
  if (o.loans < 0) return bad_input("--loans must be 0 or more");
  if (o.entries < 0) return bad_input("--entries must be 0 or more");
  GenStats stats;
  try {
    NewBook nb = NewBook::create(path, NewBook::Replace::never);
    fill(nb.db(), o, &stats);
    nb.publish(NewBook::Replace::never);
  } catch (const BookFileError& e) {
    if (e.kind == BookFileError::Kind::exists) {
      return bad_input(path + ": already exists; not replaced");
    }
    return failure(path + ": cannot write the book: " + e.what());
  } catch (const DbError& e) {
    return failure(path + ": cannot write the book: " + e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  }
  return stats;
}

}  // namespace tarvo::app
