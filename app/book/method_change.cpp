/*
 * Works out, from the book alone, which loans would change interest method if a setting were given
 * a new value, and how many days the next run would then charge at once. method_change goes
 * through the loans that read the setting and compares the method before and after. For an undated
 * loan moving to the elapsed-day method, next_period finds the period to be run and reckon counts
 * its days. The longest count is kept, and method_change_words turns the result into a sentence.
 */
#include "app/book/method_change.h"

#include <algorithm>

#include "app/book/book.h"
#include "app/book/setting_rules.h"
#include "app/show/small_words.h"
#include "calc/day_number.h"

namespace tarvo::app {

namespace {

constexpr std::string_view kMethod = "MSP:TpCalcInt";
constexpr std::string_view kDefault = "N";  // what LEERVSV answers when no row holds it

std::optional<calc::DayNumber> day_of(std::string_view iso) {
  const std::optional<host::StoredDate> d = parse_iso_date(iso);
  if (!d) return std::nullopt;
  return calc::load_date(*d);
}

// The first period of the payroll type that is not closed, in the order periods are closed
// (last_day, then id).
struct NextPeriod {
  std::string id;
  calc::DayNumber first = 0, last = 0;
  double max_dias = 0;
};
// A close that was reopened does not count as one, so its period can be found here again.
std::optional<NextPeriod> next_period(Db& db, std::string_view payroll_type) {
  Stmt q(db.get(),
         "SELECT p.id, p.first_day, p.last_day, t.max_dias FROM periods p "
         "JOIN payroll_types t ON t.id = p.payroll_type WHERE p.payroll_type = ?1 AND NOT EXISTS "
         "(SELECT 1 FROM closes c WHERE c.period = p.id AND c.reopened_at IS NULL) "
         "ORDER BY p.last_day, p.id LIMIT 1");
  q.bind(1, payroll_type);
  if (!q.step()) return std::nullopt;
  const std::optional<calc::DayNumber> first = day_of(q.text(1)), last = day_of(q.text(2));
  // A first open period with an unreadable date gives no answer; the search does not move on to a
  // later one.
  if (!first || !last) return std::nullopt;
  return NextPeriod{std::string(q.text(0)), *first, *last, q.real(3)};
}

// The days the elapsed-day rule reckons from `from` in period p, for a loan whose interest
// period is per_i (0: the period's day count) and basis `basis`; nullopt when not yet due.
struct Reckoned {
  calc::DayNumber to;
  std::int64_t days;
};
std::optional<Reckoned> reckon(const NextPeriod& p, calc::DayNumber from, std::int64_t per_i,
                               std::string_view basis) {
  const std::int64_t count = std::int64_t{p.last} - p.first + 1;
  // The comparison is made in doubles, so only a max_dias below the period's day count is ever
  // cast. The cast drops a fraction: 30.5 in a 31-day month gives 30.
  const std::int64_t dias =
      p.max_dias < static_cast<double>(count) ? static_cast<std::int64_t>(p.max_dias) : count;
  // Makes up a February end to day 30: 2 more days when the period ends on the 28th, 1 on the
  // 29th, none in other months.
  const std::int64_t exc =
      calc::month_of(p.last) == 2 && calc::day_of(p.last) >= 28 ? 30 - calc::day_of(p.last) : 0;
  // Due when a whole interest period fits by the last day. With dias 31 and a period ending 31
  // January, a start on 31 December is just due and one on 1 January is not.
  if (std::int64_t{from} + (per_i == 0 ? dias : per_i) > std::int64_t{p.last} + exc) {
    return std::nullopt;
  }
  const calc::DayNumber to = static_cast<calc::DayNumber>(
      std::min<std::int64_t>(std::int64_t{p.first} + dias - 1, p.last));
  if (basis == "J") return Reckoned{to, std::int64_t{to} - from};
  // From 2024-11-13 to 2026-01-31 this gives 2 * 360 - 10 * 30 + 18 = 438 days, where basis J
  // gives 444.
  return Reckoned{to, std::int64_t{calc::year_of(to) - calc::year_of(from)} * 360 +
                          (calc::month_of(to) - calc::month_of(from)) * 30 +
                          (calc::day_of(to) - calc::day_of(from))};
}

}  // namespace

std::optional<MethodChange> method_change(Db& db, std::string_view employee,
                                          std::string_view value) {
  MethodChange m;
  m.to_elapsed = !read_as_period_method(value);
  // The loans that read this row once it is set, with the answer they read now.
  Stmt q(db.get(),
         "SELECT l.loan, l.payroll_type, l.f_ult_int IS NULL, l.f_ini_int, l.per_i, l.base_int, "
         "(SELECT s.value FROM settings s WHERE s.name = ?2 AND s.scope IN (l.employee, '') "
         " ORDER BY s.scope = '' LIMIT 1), "
         "(SELECT b.balance FROM balances b JOIN concept_configs c ON c.id = l.config "
         " WHERE b.loan = l.loan AND b.concept = c.cpt_cuota) > 0 "
         "FROM loans l WHERE CASE WHEN ?1 = '' THEN NOT EXISTS (SELECT 1 FROM settings e "
         " WHERE e.scope = l.employee AND e.name = ?2) ELSE l.employee = ?1 END ORDER BY l.loan");
  // An empty ?1 stands for the book's own row and picks the loans whose employee has no row. In
  // the answer read now, the employee's row sorts before the book's, because scope = '' is 0 for
  // it.
  q.bind(1, employee).bind(2, kMethod);
  while (q.step()) {
    const std::string_view was = q.is_null(6) ? kDefault : q.text(6);
    // Both sides tell whether the method is the period one, now and after the change.
    if (read_as_period_method(was) == !m.to_elapsed) continue;  // its method stays
    ++m.loans;
    if (q.integer(2) == 0) continue;
    ++m.undated;
    // No interest start date: never due; a balance not positive: no interest charged.
    if (!m.to_elapsed || q.is_null(3) || q.integer(7) == 0) continue;
    const std::optional<calc::DayNumber> from = day_of(q.text(3));
    const std::optional<NextPeriod> p = next_period(db, q.text(1));
    if (!from || !p) continue;
    const std::optional<Reckoned> r = reckon(*p, *from, q.integer(4), q.text(5));
    // Only a strictly longer count replaces the one held, so among equals the first loan in loan
    // order stays.
    if (!r || (m.longest && m.longest->days >= r->days)) continue;
    m.longest = LongestReckoning{std::string(q.text(0)), std::string(q.text(3)),
                                 format_iso_date(calc::store_date(r->to)), p->id, r->days};
  }
  if (m.loans == 0) return std::nullopt;
  return m;
}

std::string method_change_words(const MethodChange& m, std::string_view whom) {
  // Singular or plural follows the undated loans from here on, not all the loans that change.
  const bool one = m.undated == 1;
  std::string s = "the interest method of " + count_of(m.loans, "loan") + " of " +
                  std::string(whom) + " changes to the " +
                  (m.to_elapsed ? "elapsed-day" : "period") + " method; ";
  if (m.undated == 0) return s + (m.loans == 1 ? "it has" : "each has") + " a last interest date";
  s += std::to_string(m.undated) + " of them " + (one ? "has" : "have") + " no last interest date";
  if (!m.to_elapsed) return s;
  // Undated loans may still have nothing to reckon: no start date, no positive balance, no usable
  // open period, or interest not yet due.
  if (!m.longest)
    return s + ", and " + (one ? "it is not" : "none is") + " charged interest next run";
  const LongestReckoning& l = m.longest.value();
  return s + ": the next run charges " + (one ? "its" : "their") +
         " interest from the interest start date, all at once: " + (one ? "" : "up to ") +
         std::to_string(l.days) + " days (" + l.loan + ": " + l.from + " to " + l.to + ", period " +
         l.period + ")";
}

}  // namespace tarvo::app
