// The payroll types and periods: loans no period charges, periods that end before they start,
// periods that share days.
#include "app/book/findings.h"

#include "app/show/small_words.h"

namespace tarvo::app::findings {

void periods(Db& db, std::vector<Finding>& out) {
  {
    // The inner join with loans leaves out a payroll type that no loan uses, so a type merely
    // defined in advance is no finding, and count(*) is the number of its loans.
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
    // The comparison is strict: a period of one day, whose first and last day are equal, is not
    // reported.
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
  // Requiring a.id < b.id gives each pair once and never pairs a period with itself. Both ends are
  // inclusive, so periods of days 1 to 15 and 15 to 31 overlap: the larger first day and the
  // smaller last day are both 15, the one day shared. Periods that end before they start are kept
  // out, as the query above reports them.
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

}  // namespace tarvo::app::findings
