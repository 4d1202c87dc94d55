/*
 * Merges the sorted settings rows with the employees asked for, moving forward only. find()
 * advances the walk when a later employee comes, answers from held_ for the same one, and returns
 * ask for an earlier one.
 */
#include "app/run/employee_settings.h"

#include <algorithm>

#include "app/book/tables.h"

namespace tarvo::app {

namespace {
constexpr const Column& kValue = tables::kSettings[column_index(tables::kSettings, "value")];
}  // namespace

EmployeeSettings::EmployeeSettings(Db& db) {
  Stmt q(db.get(), "SELECT EXISTS (SELECT 1 FROM settings WHERE scope <> '')");
  q.step();
  any_ = q.integer(0) != 0;
  if (!any_) return;
  // The primary key's order: a plain walk, no sort.
  walk_ = Stmt(db.get(),
               "SELECT scope, name, value FROM settings WHERE scope > '' ORDER BY scope, name");
}

void EmployeeSettings::advance_to(std::string_view employee) {
  if (!started_) {
    row_ = walk_.step();
    started_ = true;
  }
  while (row_ && walk_.text(0) < employee) row_ = walk_.step();
  // Set even when the employee has no rows, so that asking again finds held_ empty without moving
  // the walk.
  employee_.assign(employee);
  held_.clear();
  while (row_ && walk_.text(0) == employee) {
    const std::string_view v = walk_.text(2);
    const bool usable = sqlite3_column_type(walk_.get(), 2) == SQLITE_TEXT &&
                        v.find('\0') == std::string_view::npos && v.size() <= kValue.max_len;
    // Copied before the next step, which invalidates v. The loop ends on the first row of a later
    // employee, kept for the next call.
    held_.push_back({std::string(walk_.text(1)), std::string(v), usable});
    row_ = walk_.step();
  }
}

EmployeeSettings::Found EmployeeSettings::find(std::string_view employee, std::string_view name,
                                               std::string_view* value) {
  if (!any_) return Found::absent;
  if (!started_ || employee > std::string_view(employee_)) {
    advance_to(employee);
  } else if (employee < std::string_view(employee_)) {
    return Found::ask;  // behind the walk
  }
  // The binary search depends on the walk's ORDER BY scope, name, which leaves held_ sorted by
  // name.
  const auto it = std::lower_bound(held_.begin(), held_.end(), name,
                                   [](const Held& h, std::string_view n) { return h.name < n; });
  if (it == held_.end() || it->name != name) return Found::absent;
  if (!it->usable) return Found::ask;
  *value = it->value;
  return Found::held;
}

}  // namespace tarvo::app
