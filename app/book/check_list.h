// tarvo check: the findings of check_book (app/book/book_check.h) for a person, as CSV or as
// JSON. A book with a finding is bad input, after the findings are written, so that the exit
// tells it.
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct CheckListOptions {
  std::string book;
  Format format = Format::table;
};

Result<void> show_check(const CheckListOptions& o, Output& out);

}  // namespace tarvo::app
