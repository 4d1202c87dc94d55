// The time a book records for a run, a close or a reopen: UTC, 'YYYY-MM-DDTHH:MM:SSZ'.
//
// When the environment sets SOURCE_DATE_EPOCH (seconds since 1970, the reproducible-builds
// convention), that time is recorded instead of the clock's, so that the same commands on the
// same book give the same bytes; tests rely on it.
#pragma once

#include <string>

namespace tarvo::app {

std::string book_time_now();

}  // namespace tarvo::app
