// tarvo settings: the settings of a book, the book's own and each employee's, with the default
// and description of those the plug-in describes, as a table, CSV or JSON.
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct SettingsOptions {
  std::string book;
  Format format = Format::table;
};

// SQLite failing throws DbError, for the command's edge (app/book_guard.h).
Result<void> show_settings(const SettingsOptions& o, Output& out);

}  // namespace tarvo::app
