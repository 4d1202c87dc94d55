// Whether a payroll period is closed: a close of it that was not reopened (the closes table).
// The book answers it: the run refuses to write over a closed period's results, and the
// run must not ask the close, which stands above the run and uses its loan cursor.
//
// The periods of one payroll type follow each other by (last_day, id), and are closed in that
// order and reopened in the reverse one: the close asks for the first earlier period still
// open, the reopen for the first later one closed, and a writing run, like the close, for the
// first earlier one open (whose close moves what the run reckons from).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// Throws DbError.
bool period_closed(Db& db, std::string_view period);

// Where a neighbour of a period is looked for, and in which state.
enum class Side : bool { later = false, earlier = true };
enum class State : bool { open = false, closed = true };

// The first period of payroll type `type`, before (Side::earlier) or after the period
// (period, last_day) by (last_day, id), that is open or closed; the earliest of them either
// way. nullopt: none. Throws DbError.
std::optional<std::string> neighbour_period(Db& db, std::string_view period, std::string_view type,
                                            std::string_view last_day, Side side, State state);

}  // namespace tarvo::app
