// Loan keys and concept codes longer than the host's fields hold: the schedule file's key, a
// posted row's concept.
#include "app/book/findings.h"

#include <map>
#include <set>

namespace tarvo::app::findings {

// Rows come ordered by the cut key, so loans that share one stand together and a single pass
// gathers each group. The inner query keeps only cuts that more than one loan has.
void shared_schedule_keys(Db& db, std::vector<Finding>& out) {
  Stmt s(db.get(), "SELECT " + cut_to("loan", kKeyBytes) +
                       " AS k, loan, EXISTS (SELECT 1 FROM schedule s WHERE s.loan = loans.loan) "
                       "FROM loans WHERE " +
                       cut_to("loan", kKeyBytes) + " IN (SELECT " + cut_to("loan", kKeyBytes) +
                       " FROM loans GROUP BY 1 HAVING count(*) > 1) ORDER BY k, loan");
  std::string group, keys;
  bool entries = false;
  std::size_t n = 0;
  // A group is reported only if at least one of its loans has schedule entries; two loans sharing
  // a cut with no entries give no finding. On the first row n is 0, so nothing is added.
  auto flush = [&] {
    if (n > 1 && entries) {
      add(out, "loan-keys-share-schedule-key", "loans", keys,
          "the keys agree in their first " + kKeyBytes +
              " bytes, all that the schedule file's key holds (" + q(group) + ")",
          "a host's schedule file holds their entries under one key: a loan's installment can "
          "be taken from another loan's entries");
    }
  };
  while (s.step()) {
    const std::string k(s.text(0));
    if (k != group || n == 0) {
      flush();
      group = k;
      keys.clear();
      entries = false;
      n = 0;
    }
    keys += (keys.empty() ? "" : ", ") + std::string(s.text(1));
    entries = entries || s.integer(2) != 0;
    ++n;
  }
  // The loop flushes a group when the next one begins, so the last group needs this call.
  flush();
}

// Works in two passes: first each code too long for a posted row, column by column, then the
// different codes that become the same once cut.
void concept_codes(Db& db, std::vector<Finding>& out) {
  static const char* kColumns[] = {"cpt_cuota", "cpt_int", "cpt_adic"};
  for (const char* col : kColumns) {
    const std::string c = col;
    Stmt s(db.get(), "SELECT id, " + c + ", " + cut_to(c, kConcept) + ", " + bytes_of(c) +
                         " FROM concept_configs WHERE " + bytes_of(c) + " > " + kConcept +
                         " ORDER BY id");
    while (s.step()) {
      add(out, "concept-code-cut", "concept_configs", std::string(s.text(0)),
          c + " " + q(s.text(1)) + " has " + std::to_string(s.integer(3)) +
              " bytes; a posted row's concept holds " + kConcept,
          "its rows are posted as " + q(s.text(2)));
    }
  }
  // Distinct codes that post as one: every code of every configuration, by its cut.
  Stmt s(db.get(),
         "WITH codes(id, code) AS (SELECT id, rtrim(cpt_cuota, ' ') FROM concept_configs "
         "UNION SELECT id, rtrim(cpt_int, ' ') FROM concept_configs "
         "UNION SELECT id, rtrim(cpt_adic, ' ') FROM concept_configs) "
         "SELECT " +
             cut_to("code", kConcept) +
             " AS posted, code, id FROM codes WHERE code <> '' ORDER BY posted, code, "
             "id");
  // From the posted cut to each full code, and from that to the configurations using it. Trailing
  // blanks are trimmed in the query, so they do not make two codes of one.
  std::map<std::string, std::map<std::string, std::set<std::string>>> by_posted;
  while (s.step()) {
    by_posted[std::string(s.text(0))][std::string(s.text(1))].insert(std::string(s.text(2)));
  }
  for (const auto& [posted, codes] : by_posted) {
    // One code used by many configurations is no merge. If ABCDE in 1 and 2 and ABCDX in 3 were
    // both cut to ABCD, there would be two codes and one finding, with keys 1, 2, 3.
    if (codes.size() < 2) continue;
    // A set, so a configuration that supplies several of the merging codes is named once; ids sort
    // as text, 10 before 2.
    std::set<std::string> ids;
    std::string names;
    for (const auto& [code, in] : codes) {
      names += (names.empty() ? "" : ", ") + q(code);
      ids.insert(in.begin(), in.end());
    }
    std::string keys;
    for (const std::string& id : ids) keys += (keys.empty() ? "" : ", ") + id;
    add(out, "concept-codes-merge", "concept_configs", keys,
        "the concept codes " + names + " are all posted as " + q(posted),
        "their rows post under one concept and their totals merge");
  }
}

}  // namespace tarvo::app::findings
