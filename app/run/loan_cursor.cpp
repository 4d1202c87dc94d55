#include "app/run/loan_cursor.h"

#include <array>
#include <cmath>
#include <cstring>

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/book/retire_loans.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

using tables::kConceptConfigs;
using tables::kLoans;
using tables::kSchedule;

bool is_loaded(const Column& c) {
  return c.field.kind != FieldKind::none;
}

// The position in the loan query of a loaded column of loans, then of concept_configs; empty:
// the first column after them.
consteval int query_column(std::string_view table, std::string_view name) {
  int n = 0;
  for (const Column& c : kLoans) {
    if (table == "loans" && c.name == name) return n;
    if (c.field.kind != FieldKind::none) ++n;
  }
  for (const Column& c : kConceptConfigs) {
    if (table == "concept_configs" && c.name == name) return n;
    if (c.field.kind != FieldKind::none) ++n;
  }
  if (name.empty()) return n;
  throw "not a loaded column";
}
constexpr int kKeyColumn = query_column("loans", "loan");
constexpr int kEmployeeColumn = query_column("loans", "employee");
constexpr int kPerIColumn = query_column("loans", "per_i");
constexpr int kFUltIntColumn = query_column("loans", "f_ult_int");
constexpr int kTpIntColumn = query_column("loans", "tp_int");
constexpr int kBaseIntColumn = query_column("loans", "base_int");
constexpr int kCptCuotaColumn = query_column("concept_configs", "cpt_cuota");
constexpr int kCptIntColumn = query_column("concept_configs", "cpt_int");
constexpr int kCptAdicColumn = query_column("concept_configs", "cpt_adic");
// After the loaded columns, the last of what the loan's row gives its inputs' fingerprint:
// whether the loan's config names a configuration, and that config.
constexpr int kLoadedColumns = query_column("", "");
constexpr int kConfigFoundColumn = kLoadedColumns;
constexpr int kConfigColumn = kLoadedColumns + 1;

// The loaded columns of loans (l) and concept_configs (c), whether the loan's config names a
// configuration, and its config. A loan whose config names none is read to be named as not
// called (broken_loans.h), and is not loaded, as a join would leave it out. The loan's
// balance is not joined: a seek into balances for every loan costs more than walking the
// balances alongside (balances_sql).
std::string loans_sql(const KeyRange& range, bool retired) {
  std::string sql = "SELECT ";
  for (const Column& c : kLoans) {
    if (is_loaded(c)) sql += "l." + std::string(c.name) + ", ";
  }
  for (const Column& c : kConceptConfigs) {
    if (is_loaded(c)) sql += "c." + std::string(c.name) + ", ";
  }
  return sql +
         "c.id IS NOT NULL, l.config\n"
         "FROM loans l\n"
         "LEFT JOIN concept_configs c ON c.id = l.config\n"
         // A scan of loans in key order, not the payroll type's index and a seek into loans
         // for each of its entries: the walk of the schedule reads every payroll type's
         // entries anyway, and the loans of other types are fewer than those entries.
         "WHERE +l.payroll_type = ?1" +
         std::string(range.from ? " AND l.loan >= ?2" : "") +
         std::string(range.to ? " AND l.loan < ?3" : "") +
         // The loans retired from the period (?4) or an earlier one; looked for only in a book
         // that retired any, so that the walk of every other book stays as it was.
         (retired ? " AND NOT EXISTS (SELECT 1 FROM (" + retirements_in_force(4) +
                        ") x WHERE x.loan = l.loan)"
                  : std::string()) +
         "\nORDER BY l.loan";
}

// The loans' keys bounded as range says: the parameters ?1 (from) and ?2 (to).
std::string key_range_sql(const KeyRange& range) {
  std::string where = range.from ? " WHERE loan >= ?1" : "";
  if (range.to) where += std::string(range.from ? " AND" : " WHERE") + " loan < ?2";
  return where;
}

// A plain scan in primary-key order: no sort, no temporary table. Entries of loans of other
// payroll types are read and skipped by the merge.
std::string schedule_sql(const KeyRange& range) {
  return "SELECT loan, capital, cuota, seq FROM schedule" + key_range_sql(range) +
         " ORDER BY loan, seq";
}

// The balances in primary-key order, walked like the schedule: a loan's balance is the row of
// its installment concept (CMP:Cpt_Cuota), compared byte for byte as the key's BINARY
// collation does.
std::string balances_sql(const KeyRange& range) {
  return "SELECT loan, concept, balance FROM balances" + key_range_sql(range) +
         " ORDER BY loan, concept";
}

// A value of the row q of one of the book's tables, which are all STRICT (book.h asserts it,
// and the book's schema is checked when it is opened).
StoredValue strict_value(const Stmt& q, int col, const Column& c, std::string_view table,
                         std::string_view loan) {
  StoredValue v{q, col, c, table, loan};
  v.strict = true;
  return v;
}

// Whether two loan keys are the same bytes. The schedule walk asks it of every entry, so it
// compares eight bytes at a time, in line, rather than through a call.
bool same_key(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) return false;
  }
  for (; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

constexpr const Column& kCapital = kSchedule[column_index(kSchedule, "capital")];
constexpr const Column& kCuota = kSchedule[column_index(kSchedule, "cuota")];
constexpr const Column& kBalance = tables::kBalances[column_index(tables::kBalances, "balance")];

}  // namespace

LoanCursor::LoanCursor(Db& db, const Period& period, const KeyRange& range)
    : LoanCursor(db, period.payroll_type, range,
                 has_rows(db, "retired_loans") ? &period : nullptr) {}

LoanCursor::LoanCursor(Db& db, std::string_view payroll_type, const KeyRange& range)
    : LoanCursor(db, payroll_type, range, nullptr) {}

LoanCursor::LoanCursor(Db& db, std::string_view payroll_type, const KeyRange& range,
                       const Period* period)
    : loans_(db.get(), loans_sql(range, period != nullptr)),
      schedule_(db.get(), schedule_sql(range)),
      balances_(db.get(), balances_sql(range)) {
  loans_.bind(1, payroll_type);
  if (period) {
    loans_.bind(4, std::string_view(period->id));
  }
  if (range.from) {
    loans_.bind(2, std::string_view(*range.from));
    schedule_.bind(1, std::string_view(*range.from));
    balances_.bind(1, std::string_view(*range.from));
  }
  if (range.to) {
    loans_.bind(3, std::string_view(*range.to));
    schedule_.bind(2, std::string_view(*range.to));
    balances_.bind(2, std::string_view(*range.to));
  }
  entry_ = schedule_.step();
  balance_row_ = balances_.step();
}

std::vector<std::string> LoanCursor::boundaries(Db& db, std::string_view payroll_type,
                                                std::size_t every) {
  std::vector<std::string> keys;
  Stmt q(db.get(), "SELECT loan FROM loans WHERE payroll_type = ?1 ORDER BY loan");
  q.bind(1, payroll_type);
  for (std::size_t i = 0; q.step(); ++i) {
    if (i > 0 && i % every == 0) keys.emplace_back(q.text(0));
  }
  return keys;
}

std::size_t LoanCursor::count(Db& db, std::string_view payroll_type) {
  Stmt q(db.get(),
         "SELECT count(*) FROM loans l WHERE payroll_type = ?1 "
         "AND EXISTS (SELECT 1 FROM concept_configs c WHERE c.id = l.config)");
  q.bind(1, payroll_type);
  q.step();
  return static_cast<std::size_t>(q.integer(0));
}

void LoanCursor::fingerprint_inputs(const Fingerprint& period_inputs) {
  period_inputs_ = &period_inputs;
  inputs_.emplace(period_inputs);
}

std::string LoanCursor::inputs_digest(const host::StoredDate& f_ult_int, std::int32_t per_i) {
  const std::string iso = format_iso_date(f_ult_int);
  std::optional<std::string_view> f_ult;
  if (!iso.empty()) f_ult = iso;
  inputs_->loan(loans_, kLoadedColumns, {kPerIColumn, per_i}, {kFUltIntColumn, f_ult},
                stored_balance_);
  return inputs_->hex();
}

void LoanCursor::tell_findings(std::size_t first_n) {
  named_findings_ = first_n;
}

void LoanCursor::note_findings(const std::string_view* texts, bool entries, bool unread_balances) {
  if (!named_findings_) return;
  LoanFacts facts;
  facts.key = texts[kKeyColumn];
  facts.tp_int = texts[kTpIntColumn];
  facts.base_int = texts[kBaseIntColumn];
  facts.cpt_cuota = texts[kCptCuotaColumn];
  facts.cpt_int = texts[kCptIntColumn];
  facts.cpt_adic = texts[kCptAdicColumn];
  facts.entries = entries;
  facts.unread_balances = unread_balances;
  if (const char* effect = loan_finding(facts)) findings_.add(facts.key, effect, *named_findings_);
}

bool LoanCursor::next(host::standin::ThreadHost& h) {
  if (!loans_.step()) return false;
  const Stmt& q = loans_;
  while (q.integer(kConfigFoundColumn) == 0) {
    // Its config names no configuration: not called, only named.
    broken_.add(q.text(kKeyColumn), q.text(kConfigColumn));
    skip_schedule(q.text(kKeyColumn));
    if (!loans_.step()) return false;
  }
  const std::string_view loan = q.text(kKeyColumn);
  host::RecordView msp = h.msp(), cmp = h.cmp();
  std::memset(msp.mutable_bytes().data(), 0, msp.mutable_bytes().size());
  std::memset(cmp.mutable_bytes().data(), 0, cmp.mutable_bytes().size());
  // The texts as loaded, by their column in the query (empty for the other columns).
  std::array<std::string_view, kLoadedColumns> texts;
  int col = 0;
  for (const Column& c : kLoans) {
    if (is_loaded(c)) {
      texts[static_cast<std::size_t>(col)] = strict_value(q, col, c, {}, loan).load_into(msp);
      ++col;
    }
  }
  for (const Column& c : kConceptConfigs) {
    if (is_loaded(c)) {
      texts[static_cast<std::size_t>(col)] =
          strict_value(q, col, c, "concept_configs", loan).load_into(cmp);
      ++col;
    }
  }
  const bool unread_balances = reach_balance(loan, texts[kCptCuotaColumn]);

  loan_.key = loan;
  loan_.employee = texts[kEmployeeColumn];
  loan_.balance_loan = msp.get(host::msp::Prestamo);
  loan_.balance_concept = cmp.get(host::cmp::Cpt_Cuota);
  loan_.balance = stored_balance_.value_or(0.0);  // no balance row: 0
  loan_.has_balance = stored_balance_.has_value();
  loan_.cpt_cuota = texts[kCptCuotaColumn];
  loan_.amortizado = msp.get(host::msp::Amortizado);
  loan_.f_ult_int = msp.get(host::msp::F_Ult_Int);
  loan_.per_i = msp.get(host::msp::Per_I);
  if (inputs_) inputs_->restart();
  note_findings(texts.data(), load_schedule(h.schedule()), unread_balances);
  return true;
}

bool LoanCursor::reach_balance(std::string_view loan, std::string_view concept_code) {
  stored_balance_.reset();
  bool others = false;
  while (balance_row_) {
    const std::string_view at = balances_.text(0);
    if (!same_key(at, loan)) {
      if (at > loan) break;
    } else if (!stored_balance_ && same_key(balances_.text(1), concept_code)) {
      stored_balance_ = strict_value(balances_, 2, kBalance, "balances", loan).real();
    } else {
      others = true;
    }
    balance_row_ = balances_.step();
  }
  return others && !stored_balance_;
}

bool LoanCursor::reach_schedule(std::string_view loan) {
  while (entry_) {
    const std::string_view at = schedule_.text(0);
    if (same_key(at, loan)) return true;
    if (at > loan) return false;
    entry_ = schedule_.step();
  }
  return false;
}

bool LoanCursor::skip_schedule(std::string_view loan) {
  if (!reach_schedule(loan)) return false;
  do {
    entry_ = schedule_.step();
  } while (entry_ && same_key(schedule_.text(0), loan));
  return true;
}

bool LoanCursor::load_schedule(host::standin::ScheduleFile& file) {
  const std::string_view loan = loan_.key;
  file.start_loan(loan);
  if (kept_) {
    kept_->seq.clear();
    kept_->capital.clear();
  }
  if (!reach_schedule(loan)) return false;
  do {
    // A STRICT REAL: only a real past its column's bound, infinity included, is refused (with
    // the stored value's own message).
    const double capital = schedule_.real(1), cuota = schedule_.real(2);
    if (!(std::fabs(capital) <= kCapital.max_abs)) {
      strict_value(schedule_, 1, kCapital, "schedule", loan).real();
    }
    if (!(std::fabs(cuota) <= kCuota.max_abs)) {
      strict_value(schedule_, 2, kCuota, "schedule", loan).real();
    }
    file.append(capital, cuota);
    if (inputs_) inputs_->entry(capital, cuota);
    if (kept_) {
      kept_->seq.push_back(schedule_.integer(3));
      kept_->capital.push_back(capital);
    }
    entry_ = schedule_.step();
  } while (entry_ && same_key(schedule_.text(0), loan));
  return true;
}

}  // namespace tarvo::app
