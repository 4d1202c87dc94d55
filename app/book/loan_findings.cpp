// The rules about one loan's own values, codes and balance: what `tarvo check` finds of each
// loan, what a run counts of the loans it loads (app/book/book_check.h), and the two said once.
#include "app/book/findings.h"

namespace tarvo::app::findings {

namespace {

// A rule about one loan, tried on `loans l LEFT JOIN concept_configs c ON c.id = l.config`:
// the loan-level findings of check_book and what loans_with_findings counts. detail is a
// text expression describing the loan's values for the message. holds says the same as where,
// from the values a run reads of a loan it loads. A loan whose config names no configuration
// is not loaded: what is wrong with it is that (see foreign_key_check), and no rule about its
// codes or balance holds for it.
struct LoanRule {
  const char* kind;
  const char* table;
  std::string where;
  bool (*holds)(const LoanFacts&);
  std::string detail;
  std::string problem;  // followed by the detail
  const char* effect;
};

const std::vector<LoanRule>& loan_rules() {
  static const std::vector<LoanRule> rules = {
      {"loan-key-too-long", "loans",
       bytes_of("l.loan") + " > " + kKeyBytes +
           " AND EXISTS (SELECT 1 FROM schedule s WHERE s.loan = l.loan)",
       [](const LoanFacts& l) { return trimmed(l.key).size() > kScheduleKeyBytes && l.entries; },
       "CAST(" + bytes_of("l.loan") + " AS TEXT) || ' bytes'",
       "the key is longer than the " + kKeyBytes + " bytes of the schedule file's key: ",
       "its schedule entries are never found: no installment is charged, and mode V interest "
       "is computed as if there were none"},
      {"balance-under-other-concept", "balances",
       "c.id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM balances b WHERE b.loan = l.loan AND "
       "b.concept = c.cpt_cuota) AND EXISTS (SELECT 1 FROM balances b WHERE b.loan = l.loan)",
       [](const LoanFacts& l) { return l.unread_balances; },
       "'installment concept \"' || coalesce(c.cpt_cuota, '') || '\" of config \"' || l.config || "
       "'\", balances under \"' || (SELECT group_concat(concept, '\", \"') FROM balances b "
       "WHERE b.loan = l.loan) || '\"'",
       "no balance under the loan's installment concept, which is the one read: ",
       "the balance is read as 0: nothing is charged for the loan"},
      // The values each letter field is read with by the rules. tp_int: A and V bear interest
      // (compared case and all), anything else none. base_int: J is the actual days of the
      // year, anything else 360; C and empty are the usual ways of saying 360.
      {"tp-int-unknown", "loans", "rtrim(l.tp_int, ' ') NOT IN ('', 'A', 'V')",
       [](const LoanFacts& l) {
         const std::string_view v = trimmed(l.tp_int);
         return v != "" && v != "A" && v != "V";
       },
       "'tp_int \"' || l.tp_int || '\"'",
       "an interest mode the rules do not know (A, V, or empty for none; compared case and "
       "all): ",
       "no interest is charged"},
      {"base-int-unknown", "loans", "rtrim(l.base_int, ' ') NOT IN ('', 'J', 'C')",
       [](const LoanFacts& l) {
         const std::string_view v = trimmed(l.base_int);
         return v != "" && v != "J" && v != "C";
       },
       "'base_int \"' || l.base_int || '\"'",
       "a year basis the rules do not know (J for the actual days, C or empty for 360; "
       "compared case and all): ",
       "interest is computed on a 360-day year (30/360 days by the elapsed-day method), not "
       "on the actual days that J selects"},
      {"concept-code-cut", "loans",
       bytes_of("c.cpt_cuota") + " > " + kConcept + " OR " + bytes_of("c.cpt_int") + " > " +
           kConcept + " OR " + bytes_of("c.cpt_adic") + " > " + kConcept,
       [](const LoanFacts& l) {
         return trimmed(l.cpt_cuota).size() > kConceptBytes ||
                trimmed(l.cpt_int).size() > kConceptBytes ||
                trimmed(l.cpt_adic).size() > kConceptBytes;
       },
       "'config \"' || l.config || '\"'",
       "a concept code of its configuration is longer than the " + kConcept +
           " bytes of a posted row's concept: ",
       "its rows are posted under the cut code"},
  };
  return rules;
}

}  // namespace

void loan_findings(Db& db, std::vector<Finding>& out) {
  for (const LoanRule& r : loan_rules()) {
    if (std::string_view(r.kind) == "concept-code-cut") continue;  // said per configuration
    Stmt s(db.get(), "SELECT l.loan, " + r.detail +
                         " FROM loans l LEFT JOIN concept_configs c ON c.id = l.config WHERE " +
                         r.where + " ORDER BY l.loan");
    while (s.step()) {
      add(out, r.kind, r.table, std::string(s.text(0)), r.problem + std::string(s.text(1)),
          r.effect);
    }
  }
}

}  // namespace tarvo::app::findings

namespace tarvo::app {

using findings::loan_rules;
using findings::LoanRule;

void LoanFindings::add(std::string_view key, std::string_view effect, std::size_t first_n) {
  ++loans;
  if (first.size() < first_n) first.push_back({std::string(key), std::string(effect)});
}

const char* loan_finding(const LoanFacts& loan) {
  for (const LoanRule& r : loan_rules()) {
    if (r.holds(loan)) return r.effect;
  }
  return nullptr;
}

LoanFindings loans_with_findings(Db& db, std::string_view payroll_type, std::size_t first_n) {
  std::string which = "CASE";
  for (std::size_t i = 0; i < loan_rules().size(); ++i) {
    which += " WHEN " + loan_rules()[i].where + " THEN " + std::to_string(i);
  }
  which += " END";
  Stmt s(db.get(), "SELECT loan, rule FROM (SELECT l.loan AS loan, " + which +
                       " AS rule FROM loans l JOIN concept_configs c ON c.id = l.config "
                       "WHERE l.payroll_type = ?1) WHERE rule IS NOT NULL ORDER BY loan");
  s.bind(1, payroll_type);
  LoanFindings f;
  while (s.step()) {
    f.add(s.text(0), loan_rules()[static_cast<std::size_t>(s.integer(1))].effect, first_n);
  }
  return f;
}

}  // namespace tarvo::app
