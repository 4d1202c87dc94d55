#include "app/book/book_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/book/setting_rules.h"
#include "app/show/output.h"
#include "app/show/small_words.h"
#include "host/cep.h"
#include "host/tab_n.h"

namespace tarvo::app {

namespace {

// What the host's fields hold: the schedule file's loan key and a posted row's concept.
constexpr std::size_t kScheduleKeyBytes = host::cep::Prestamo.size - 1;
constexpr std::size_t kConceptBytes = host::tab_n::Concepto.size - 1;

const std::string kKeyBytes = std::to_string(kScheduleKeyBytes);
const std::string kConcept = std::to_string(kConceptBytes);

// The host compares texts blank-padded: blanks at the end never count. Lengths are in bytes,
// as the record fields count them.
std::string bytes_of(const std::string& text) {
  return "length(CAST(rtrim(" + text + ", ' ') AS BLOB))";
}
// The text as a field of n bytes holds it, without the blanks at its end.
std::string cut_to(const std::string& text, const std::string& n) {
  return "rtrim(CAST(substr(CAST(rtrim(" + text + ", ' ') AS BLOB), 1, " + n + ") AS TEXT), ' ')";
}

// A text as the host compares it, without the blanks at its end.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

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

std::string q(std::string_view s) {
  return quote_text(s);
}

void add(std::vector<Finding>& out, std::string kind, std::string table, std::string key,
         std::string problem, std::string effect) {
  out.push_back(
      {std::move(kind), std::move(table), std::move(key), std::move(problem), std::move(effect)});
}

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

void shared_schedule_keys(Db& db, std::vector<Finding>& out) {
  Stmt s(db.get(), "SELECT " + cut_to("loan", kKeyBytes) +
                       " AS k, loan, EXISTS (SELECT 1 FROM schedule s WHERE s.loan = loans.loan) "
                       "FROM loans WHERE " +
                       cut_to("loan", kKeyBytes) + " IN (SELECT " + cut_to("loan", kKeyBytes) +
                       " FROM loans GROUP BY 1 HAVING count(*) > 1) ORDER BY k, loan");
  std::string group, keys;
  bool entries = false;
  std::size_t n = 0;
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
  flush();
}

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
  std::map<std::string, std::map<std::string, std::set<std::string>>> by_posted;
  while (s.step()) {
    by_posted[std::string(s.text(0))][std::string(s.text(1))].insert(std::string(s.text(2)));
  }
  for (const auto& [posted, codes] : by_posted) {
    if (codes.size() < 2) continue;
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

void periods(Db& db, std::vector<Finding>& out) {
  {
    Stmt s(db.get(),
           "SELECT t.id, count(*) FROM payroll_types t JOIN loans l ON l.payroll_type = t.id "
           "WHERE NOT EXISTS (SELECT 1 FROM periods p WHERE p.payroll_type = t.id) "
           "GROUP BY t.id ORDER BY t.id");
    while (s.step()) {
      add(out, "payroll-type-without-period", "payroll_types", std::string(s.text(0)),
          count_of(static_cast<std::size_t>(s.integer(1)), "loan") +
              " of this payroll type, but no period of it",
          "no run charges these loans");
    }
  }
  {
    Stmt s(db.get(),
           "SELECT id, first_day, last_day FROM periods WHERE last_day < first_day ORDER BY id");
    while (s.step()) {
      add(out, "period-ends-before-start", "periods", std::string(s.text(0)),
          "the last day " + std::string(s.text(2)) + " is before the first day " +
              std::string(s.text(1)),
          "the period counts 0 or fewer days: no additional charge and no interest by the "
          "period method are posted in it, and elapsed-day interest ends before it starts");
    }
  }
  Stmt s(db.get(),
         "SELECT a.id, b.id, a.payroll_type, max(a.first_day, b.first_day), "
         "min(a.last_day, b.last_day) FROM periods a JOIN periods b "
         "ON a.payroll_type = b.payroll_type AND a.id < b.id "
         "AND a.first_day <= b.last_day AND b.first_day <= a.last_day "
         "WHERE a.first_day <= a.last_day AND b.first_day <= b.last_day ORDER BY a.id, b.id");
  while (s.step()) {
    add(out, "periods-overlap", "periods", std::string(s.text(0)) + ", " + std::string(s.text(1)),
        "two periods of payroll type " + q(s.text(2)) + " share the days " +
            std::string(s.text(3)) + " to " + std::string(s.text(4)),
        "the days they share are charged twice: their interest and additional charge are "
        "posted in both periods");
  }
}

void file_checks(Db& db, std::vector<Finding>& out) {
  {
    Stmt s(db.get(), "PRAGMA integrity_check");
    while (s.step()) {
      if (s.text(0) == "ok") continue;
      add(out, "integrity", "(file)", "", std::string(s.text(0)),
          "the book's file is damaged: what a run reads from it may be wrong or missing");
    }
  }
  // Rows whose reference finds nothing, named by their key where the table has one.
  struct Broken {
    std::string table, parent;
    std::int64_t fk;
    auto operator<=>(const Broken&) const = default;
  };
  std::set<Broken> broken;
  {
    Stmt s(db.get(), "PRAGMA foreign_key_check");
    while (s.step()) broken.insert({std::string(s.text(0)), std::string(s.text(2)), s.integer(3)});
  }
  for (const Broken& b : broken) {
    std::string from, to;
    {
      Stmt s(db.get(), "SELECT \"from\", \"to\" FROM pragma_foreign_key_list(?1) WHERE id = ?2");
      s.bind(1, std::string_view(b.table)).bind(2, b.fk);
      if (s.step()) {
        from = s.text(0);
        to = s.is_null(1) ? "" : std::string(s.text(1));
      }
    }
    std::string pk;
    {
      Stmt s(db.get(), "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
      s.bind(1, std::string_view(b.table));
      while (s.step()) pk += (pk.empty() ? "" : " || ', ' || ") + ident(s.text(0));
    }
    if (pk.empty()) pk = "rowid";
    const std::string effect =
        "a row that refers to a missing row is left out of a run or read as absent";
    if (from.empty() || to.empty()) {
      add(out, "foreign-key", b.table, "",
          "rows refer to rows of " + b.parent + " that do not exist", effect);
      continue;
    }
    Stmt s(db.get(), "SELECT " + pk + ", " + ident(from) + " FROM " + ident(b.table) + " WHERE " +
                         ident(from) + " IS NOT NULL AND " + ident(from) + " NOT IN (SELECT " +
                         ident(to) + " FROM " + ident(b.parent) + ") ORDER BY 1");
    while (s.step()) {
      add(out, "foreign-key", b.table, std::string(s.text(0)),
          from + " " + q(s.text(1)) + " names no row of " + b.parent, effect);
    }
  }
}

}  // namespace

std::vector<Finding> check_book(Db& db, const CheckOptions& options) {
  std::vector<Finding> out;
  loan_findings(db, out);
  shared_schedule_keys(db, out);
  concept_codes(db, out);
  setting_findings(db, out);
  periods(db, out);
  if (options.closes) dates_before_close(db, out);
  if (options.file) file_checks(db, out);
  return out;
}

std::vector<Finding> new_findings(const std::vector<Finding>& before,
                                  const std::vector<Finding>& after) {
  const std::set<Finding> had(before.begin(), before.end());
  std::vector<Finding> out;
  for (const Finding& f : after) {
    if (!had.contains(f)) out.push_back(f);
  }
  return out;
}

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
