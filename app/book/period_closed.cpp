#include "app/book/period_closed.h"

namespace tarvo::app {

bool period_closed(Db& db, std::string_view period) {
  Stmt q(db.get(), "SELECT 1 FROM closes WHERE period = ?1 AND reopened_at IS NULL");
  q.bind(1, period);
  return q.step();
}

}  // namespace tarvo::app
