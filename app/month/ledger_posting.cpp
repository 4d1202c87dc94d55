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

namespace {

// One loan the period charged, as the book holds it.
struct Charged {
  std::string loan, concept_code;
  std::int64_t entradas = 0;  // the walk's entries read: the chosen one is the last
  double balance = 0, amortizado = 0;
  bool has_balance = false;
};

// The loan's schedule in seq order.
struct Schedule {
  std::vector<std::int64_t> seq;
  std::vector<double> capital;
};

// The amount of the first row of each loan and concept in the period's results, in the run's
// order. results keeps its rows in the order of the run with nothing by loan: they are read
// once, sorted, as the loans are posted in key order, rather than searched once a loan.
class FirstRows {
 public:
  FirstRows(Db& db, std::string_view period)
      : q_(db.get(),
           "SELECT loan, concept, amount FROM results WHERE period = ?1 "
           "ORDER BY loan, concept, seq") {
    q_.bind(1, period);
    at_ = q_.step();
  }

  // Asked for in key order of the loans.
  std::optional<double> of(std::string_view loan, std::string_view concept_code) {
    while (at_ && (q_.text(0) < loan || (q_.text(0) == loan && q_.text(1) < concept_code)))
      at_ = q_.step();
    if (!at_ || q_.text(0) != loan || q_.text(1) != concept_code) return std::nullopt;
    return q_.real(2);
  }

 private:
  Stmt q_;
  bool at_ = false;
};

class Poster {
 public:
  Poster(Db& db, std::string_view period, const std::string& rule)
      : rule_(rule),
        schedule_(db.get(), "SELECT seq, capital FROM schedule WHERE loan = ?1 ORDER BY seq"),
        plan_(db.get(), kPlanPosting) {
    if (rule_ == "installment") posted_.emplace(db, period);
  }

  void post(const Charged& c, LedgerSummary& sum) {
    const std::string name = "loan " + quote_value(c.loan);
    if (!c.has_balance) {
      throw LedgerRefusal{name + " has no balance of its concept " + quote_value(c.concept_code) +
                          ": run the period again, then close it"};
    }
    const Schedule s = schedule_of(c.loan);
    if (c.entradas < 1 || static_cast<std::size_t>(c.entradas) > s.seq.size()) {
      throw LedgerRefusal{name + ": the run charged its entry " + std::to_string(c.entradas) +
                          ", which its schedule does not hold: run the period again"};
    }
    const auto charged = static_cast<std::size_t>(c.entradas);
    const NextEntry next = next_entry(s.capital, charged);
    const double paid = rule_ == "installment" ? installment(c) : s.capital[charged - 1];
    double after = c.balance - paid;
    const bool settled = c.balance > 0 && !(after > 0);
    if (settled) after = 0;
    plan_.reset();
    plan_.bind(1, std::string_view(c.loan))
        .bind(2, std::string_view(c.concept_code))
        .bind(3, c.balance)
        .bind(4, after)
        .bind(5, c.amortizado)
        .bind(6, next.amortizado)
        .bind(7, s.seq[charged - 1])
        .bind(9, static_cast<std::int64_t>(next.passed))
        .bind(10, std::int64_t{settled});
    if (next.entry) {
      plan_.bind(8, s.seq[*next.entry - 1]);
    } else {
      plan_.bind_null(8);
    }
    plan_.step();
    if (after < c.balance) ++sum.lowered;
    ++(next.entry ? sum.moved : sum.ran_out);
    sum.passed += next.passed;
    if (settled) ++sum.settled;
  }

 private:
  Schedule schedule_of(const std::string& loan) {
    Schedule s;
    schedule_.reset();
    schedule_.bind(1, std::string_view(loan));
    while (schedule_.step()) {
      s.seq.push_back(schedule_.integer(0));
      s.capital.push_back(schedule_.real(1));
    }
    return s;
  }

  // The installment the period's run posted for the loan.
  double installment(const Charged& c) {
    const std::optional<double> amount = posted_->of(c.loan, c.concept_code);
    if (!amount) {
      throw LedgerRefusal{"loan " + quote_value(c.loan) + ": the period's results hold no row " +
                          "of its installment " + quote_value(c.concept_code) +
                          ": run the period again, then close it"};
    }
    return *amount;
  }

  const std::string& rule_;
  Stmt schedule_, plan_;
  std::optional<FirstRows> posted_;  // by the installment rule
};

}  // namespace

LedgerSummary plan_ledger(Db& db, std::string_view period, const std::string& rule) {
  LedgerSummary sum;
  sum.rule = rule;
  if (rule == "external") return sum;
  // The loans whose installment the run charged; the trace keeps how many entries the walk
  // read, the chosen one last.
  Stmt q(db.get(),
         "SELECT t.loan, c.cpt_cuota, tarvo_trace_field(t.trace, 'Entradas'), b.balance, "
         "l.amortizado, b.loan IS NOT NULL FROM loan_calls t "
         "JOIN loans l ON l.loan = t.loan JOIN concept_configs c ON c.id = l.config "
         "LEFT JOIN balances b ON b.loan = t.loan AND b.concept = c.cpt_cuota "
         "WHERE t.period = ?1 AND t.motivo_cuota = ?2 ORDER BY t.loan");
  q.bind(1, period).bind(2, std::int64_t{TARVO_REASON_CHARGED});
  Poster poster(db, period, rule);
  while (q.step()) {
    Charged c{std::string(q.text(0)), std::string(q.text(1)), q.integer(2), q.real(3), q.real(4),
              q.integer(5) != 0};
    poster.post(c, sum);
  }
  return sum;
}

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

std::size_t put_ledger_back(Db& db, std::int64_t close) {
  Stmt loans(db.get(),
             "UPDATE loans SET amortizado = (SELECT g.amortizado_before FROM close_ledger g "
             "WHERE g.close = ?1 AND g.loan = loans.loan) "
             "WHERE loan IN (SELECT loan FROM close_ledger WHERE close = ?1)");
  loans.bind(1, close);
  loans.step();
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
