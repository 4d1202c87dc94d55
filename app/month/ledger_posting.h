// The loan ledger that a close posts, by the book's rule tarvo.ledger, and its undoing by a
// reopen. Each loan whose installment the period's run charged (its trace's MotivoCuota):
//   - the balance of its installment concept (balances, concept = the config's cpt_cuota) is
//     lowered by the principal (CEP:Capital) of the entry the walk chose, the rule
//     "principal", or by the installment that the run posted (results), the rule
//     "installment"; a balance that would fall below 0 becomes 0, and the loan is settled;
//   - amortizado moves to the running total of the next entry the walk can reach
//     (next_entry.h), so that the next period charges that entry and not this one again.
// The entry chosen is the Entradas-th of the loan's schedule in seq order: the close runs on
// the inputs its run computed from, or is refused before this. Every posting is a row of
// close_ledger with the figures before and after; a reopen puts the figures before back, and
// is refused when a loan's balance or amortizado no longer holds the figure after.
// The rule "external" posts nothing: the office brings its ledger in with import --update.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/loan_cursor.h"

namespace tarvo::app {

// A ledger the close cannot post, for the clerk to mend: one line, nothing written.
struct LedgerRefusal {
  std::string message;
};

struct LedgerSummary {
  std::string rule;         // tarvo.ledger as the close read it
  std::size_t lowered = 0;  // balances lowered
  std::size_t moved = 0;    // loans whose amortizado moved to a next entry
  std::size_t ran_out = 0;  // loans left with no entry to reach: the walk runs out
  std::size_t passed = 0;   // entries passed on the way, of all the loans
  std::size_t settled = 0;  // balances that fell to 0
};

// "ledger: 42 balances lowered, 42 loans moved to their next entry, 3 settled", with the
// loans that ran out of entries and the entries passed when there are any; for the rule
// "external", that nothing was posted.
std::string ledger_words(const LedgerSummary& s);

// The book's tarvo.ledger; throws LedgerRefusal, naming the setting, for a value tarvo does
// not take.
std::string ledger_rule(Db& db);

// Works out the ledger of the period's current run into the close's plan (close_plan.h),
// under the close's read transaction, loan by loan in key order as the check of the inputs
// loads them (inputs_check.h): the book is not written, and no loan's inputs are read again.
class LedgerPlan {
 public:
  LedgerPlan(Db& db, std::string_view period, const std::string& rule);
  ~LedgerPlan();
  LedgerPlan(const LedgerPlan&) = delete;
  LedgerPlan& operator=(const LedgerPlan&) = delete;

  // The loan the cursor holds, whose call charged its installment, the entradas-th entry (the
  // trace's Entradas): binds the ledger's parameters of the plan's row (kPlanRow); false when
  // the rule posts nothing, or the loan cannot be posted (then refusal() says why).
  bool post(const LoanCursor& loan, std::int64_t entradas, Stmt& row);
  // The first loan that could not be posted.
  const std::optional<LedgerRefusal>& refusal() const { return refusal_; }
  const LedgerSummary& summary() const { return sum_; }

 private:
  class Installments;
  const std::string& rule_;
  LedgerSummary sum_;
  std::unique_ptr<Installments> posted_;  // by the installment rule
  std::optional<LedgerRefusal> refusal_;
};

// The loans whose balance or amortizado differ from what the close posted, in key order.
std::vector<std::string> ledger_changed_since(Db& db, std::int64_t close);

// Puts back the figures before of every loan the close posted; the number of loans.
std::size_t put_ledger_back(Db& db, std::int64_t close);

}  // namespace tarvo::app
