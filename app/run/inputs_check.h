// Whether the book still holds the inputs a period's last run computed from: each loan of the
// period's payroll type is loaded again through the run's own loan cursor (into the calling
// thread's host buffers, without calling the plug-in) and fingerprinted as the run did, with
// the settings the run's call read, and compared with the fingerprint the run stored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// The loans whose fingerprint no longer matches, in loan-key order. A loan that joined the
// period's payroll type since the run counts as changed, and so does one that left it.
// Throws DbError, BadValue (a stored value the run could not load either).
std::vector<std::string> loans_changed_since_run(Db& db, const std::string& book_path,
                                                 const std::string& period);

}  // namespace tarvo::app
