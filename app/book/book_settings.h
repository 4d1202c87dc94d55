// The settings of a book, as LEERVSV answers them: a row for the whole book (scope '') and
// rows for single employees (scope = the employee id), which come first for that employee's
// loans. `tarvo run` records an absent setting for the book with its default; `tarvo set`
// changes any of them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

struct Setting {
  std::string scope, name, value;
  std::optional<std::string> description, type_name, default_value;
};

// Sets name to value for the book (employee empty) or for one employee, who must have a loan
// in the book. The value the setting had, nullopt when it had none; bad input for a name or
// value it cannot take or an employee without a loan. One transaction. `look` is called after
// those checks and before the write, with the book as it is then (e.g. to say what the change
// will do). A dry run checks and looks the same way and writes nothing: on a read-only
// connection too. Throws DbError.
Result<std::optional<std::string>> set_setting(Db& db, std::string_view name,
                                               std::string_view value, std::string_view employee,
                                               bool dry_run = false,
                                               const std::function<void(Db&)>& look = {});

// Every setting, the book's first, then by employee, each by name. Throws DbError.
std::vector<Setting> list_settings(Db& db);
// Those of the whole book (scope ''), by name: not the employees' rows, which a book of a
// million loans may hold hundreds of thousands of.
std::vector<Setting> list_book_settings(Db& db);

}  // namespace tarvo::app
