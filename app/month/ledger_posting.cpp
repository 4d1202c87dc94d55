/*
 * Works out what a close posts to each charged loan, and undoes it for a reopen. ledger_rule gives
 * the rule a LedgerPlan is built with; post then takes the loans one by one, binds the ledger part
 * of a plan row and adds to the summary that ledger_words puts into a line. The first loan that
 * cannot be posted stops all later posting. ledger_changed_since and put_ledger_back work from
 * close_ledger, not from a plan.
 */
#include "app/month/ledger_posting.h"

#include <algorithm>
#include <optional>

#include "app/book/tarvo_settings.h"
#include "app/month/close_plan.h"
#include "app/month/next_entry.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"
#include "host/tarvo_trace.h"

namespace tarvo::app {

std::string ledger_words(const LedgerSummary& s) {
  if (s.rule == "external") return "ledger: external, nothing posted (bring it in with import)";
  std::string w = "ledger: " + count_of(s.lowered, "balance") + " lowered, " +
                  count_of(s.moved, "loan") + " moved to " + (s.moved == 1 ? "its" : "their") +
                  " next entry";
  if (s.ran_out) w += ", " + count_of(s.ran_out, "loan") + " at the end of the schedule";
  if (s.passed) w += ", " + count_of(s.passed, "entry", "entries") + " passed";
  return w + ", " + std::to_string(s.settled) + " settled";
}

std::string ledger_rule(Db& db) {
  std::string rule = tarvo_setting(db, "tarvo.ledger");
  const auto& rules = tarvo_settings::kLedgerRules;
  if (std::find(std::begin(rules), std::end(rules), rule) == std::end(rules)) {
    throw LedgerRefusal{"the book's setting tarvo.ledger is " + quote_value(rule) +
                        ", which is not a rule tarvo posts the loan ledger by: set it to "
                        "principal, installment or external (tarvo set BOOK tarvo.ledger "
                        "principal), then close"};
  }
  return rule;
}

// The amount of the first row of each loan and concept in the period's results, in the run's
// order. results keeps its rows in the order of the run with nothing by loan: they are read
// once, sorted, as the loans are posted in key order, rather than searched once a loan.
class LedgerPlan::Installments {
 public:
  Installments(Db& db, std::string_view period)
      : q_(db.get(),
           "SELECT loan, concept, amount FROM results WHERE period = ?1 "
           "ORDER BY loan, concept, seq") {
    q_.bind(1, period);
    at_ = q_.step();
  }

  // Asked for in key order of the loans.
  std::optional<double> of(std::string_view loan, std::string_view concept_code) {
    // Only moves forward, in step with the caller, so a loan asked for out of order is not found.
    // Bytes are compared, as SQLite sorts text by default. The row found is not stepped past, so
    // asking again gives the same amount.
    while (at_ && (q_.text(0) < loan || (q_.text(0) == loan && q_.text(1) < concept_code)))
      at_ = q_.step();
    if (!at_ || q_.text(0) != loan || q_.text(1) != concept_code) return std::nullopt;
    return q_.real(2);
  }

 private:
  Stmt q_;
  bool at_ = false;
};

// rule_ is a reference: the string passed in must outlive the plan.
LedgerPlan::LedgerPlan(Db& db, std::string_view period, const std::string& rule) : rule_(rule) {
  sum_.rule = rule;
  if (rule_ == "installment") posted_ = std::make_unique<Installments>(db, period);
}

// Defined here because unique_ptr needs the complete Installments to delete it, and the header
// only declares it.
LedgerPlan::~LedgerPlan() = default;

// Binds ?5 to ?14 only; loan and date parameters are the caller's. Every check comes before the
// first bind, so a false return leaves the row as it was.
bool LedgerPlan::post(const LoanCursor& cursor, std::int64_t entradas, Stmt& row) {
  if (rule_ == "external" || refusal_) return false;
  const LoadedLoan& c = cursor.loan();
  const std::string name = "loan " + quote_value(c.key);
  if (!c.has_balance) {
    refusal_ = LedgerRefusal{name + " has no balance of its concept " + quote_value(c.cpt_cuota) +
                             ": run the period again, then close it"};
    return false;
  }
  const LoadedEntries& s = cursor.entries();
  // entradas counts from 1: entry 3 is at index 2 of seq and capital.
  if (entradas < 1 || static_cast<std::size_t>(entradas) > s.seq.size()) {
    refusal_ = LedgerRefusal{name + ": the run charged its entry " + std::to_string(entradas) +
                             ", which its schedule does not hold: run the period again"};
    return false;
  }
  const auto charged = static_cast<std::size_t>(entradas);
  double paid = s.capital[charged - 1];
  if (rule_ == "installment") {
    const std::optional<double> amount = posted_->of(c.key, c.cpt_cuota);
    if (!amount) {
      refusal_ = LedgerRefusal{name + ": the period's results hold no row of its installment " +
                               quote_value(c.cpt_cuota) + ": run the period again, then close it"};
      return false;
    }
    paid = *amount;
  }
  const NextEntry next = next_entry(s.capital, charged);
  double after = c.balance - paid;
  // A balance of 300 less 500 gives -200, stored as 0 and settled; 500 less 500 settles too.
  const bool settled = c.balance > 0 && !(after > 0);
  if (settled) after = 0;
  row.bind(5, std::int64_t{1})
      .bind(6, c.cpt_cuota)
      .bind(7, c.balance)
      .bind(8, after)
      .bind(9, c.amortizado)
      .bind(10, next.amortizado)
      .bind(11, s.seq[charged - 1])
      .bind(13, static_cast<std::int64_t>(next.passed))
      .bind(14, std::int64_t{settled});
  // Without a next entry ?12 is not bound here. SQLite keeps bindings through a reset, so it is
  // NULL only if they were cleared since the previous loan.
  if (next.entry) row.bind(12, s.seq[*next.entry - 1]);
  if (after < c.balance) ++sum_.lowered;
  ++(next.entry ? sum_.moved : sum_.ran_out);
  sum_.passed += next.passed;
  if (settled) ++sum_.settled;
  return true;
}

// IS NOT compares NULL as a value, so a loan or balance deleted since the close, NULL through the
// left join, is listed when a figure was posted.
std::vector<std::string> ledger_changed_since(Db& db, std::int64_t close) {
  Stmt q(db.get(),
         "SELECT g.loan FROM close_ledger g LEFT JOIN loans l ON l.loan = g.loan "
         "LEFT JOIN balances b ON b.loan = g.loan AND b.concept = g.concept WHERE g.close = ?1 "
         "AND (l.amortizado IS NOT g.amortizado_after OR b.balance IS NOT g.balance_after) "
         "ORDER BY g.loan");
  q.bind(1, close);
  std::vector<std::string> out;
  while (q.step()) out.emplace_back(q.text(0));
  return out;
}

// Overwrites without comparing: ledger_changed_since is what tells whether the figures still are
// those the close posted.
std::size_t put_ledger_back(Db& db, std::int64_t close) {
  // Without the WHERE, loans outside this close would get NULL from the subquery.
  Stmt loans(db.get(),
             "UPDATE loans SET amortizado = (SELECT g.amortizado_before FROM close_ledger g "
             "WHERE g.close = ?1 AND g.loan = loans.loan) "
             "WHERE loan IN (SELECT loan FROM close_ledger WHERE close = ?1)");
  loans.bind(1, close);
  loans.step();
  // Read before the next statement runs, since sqlite3_changes reports the latest one.
  const auto n = static_cast<std::size_t>(sqlite3_changes(db.get()));
  Stmt balances(
      db.get(),
      "UPDATE balances SET balance = (SELECT g.balance_before FROM close_ledger g "
      "WHERE g.close = ?1 AND g.loan = balances.loan AND g.concept = balances.concept) "
      "WHERE (loan, concept) IN (SELECT loan, concept FROM close_ledger WHERE close = ?1)");
  balances.bind(1, close);
  balances.step();
  return n;
}

}  // namespace tarvo::app
