// Whether a payroll period is closed: a close of it that was not reopened (the closes table).
// The book answers it: the run refuses to write over a closed period's results, and the
// run must not ask the close, which stands above the run and uses its loan cursor.
#pragma once

#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// Throws DbError.
bool period_closed(Db& db, std::string_view period);

}  // namespace tarvo::app
