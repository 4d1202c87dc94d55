/*
 * Judges periods by their rows in closes: one with a null reopened_at makes a period closed,
 * whatever reopened rows it has besides.
 */
#include "app/book/period_closed.h"

namespace tarvo::app {

bool period_closed(Db& db, std::string_view period) {
  Stmt q(db.get(), "SELECT 1 FROM closes WHERE period = ?1 AND reopened_at IS NULL");
  q.bind(1, period);
  return q.step();
}

std::optional<std::string> neighbour_period(Db& db, std::string_view period, std::string_view type,
                                            std::string_view last_day, Side side, State state) {
  // The pair compares last_day first and id on a tie, strictly, so the period itself never
  // matches: of A and B ending the same day, B is later.
  const std::string sql =
      std::string("SELECT p.id FROM periods p WHERE p.payroll_type = ?1 AND ") +
      (side == Side::earlier ? "(p.last_day, p.id) < (?2, ?3)" : "(p.last_day, p.id) > (?2, ?3)") +
      " AND " + (state == State::closed ? "" : "NOT ") +
      "EXISTS (SELECT 1 FROM closes c WHERE c.period = p.id AND c.reopened_at IS NULL) "
      "ORDER BY p.last_day, p.id LIMIT 1";
  Stmt q(db.get(), sql);
  q.bind(1, type).bind(2, last_day).bind(3, period);
  if (!q.step()) return std::nullopt;
  return std::string(q.text(0));
}

}  // namespace tarvo::app
