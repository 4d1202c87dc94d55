// The settings of the loans' employees (scope = the employee's id), read by one walk of the
// settings table in (scope, name) order alongside the loans, so that a loan asks no query of
// its own and memory holds one employee's settings at a time.
//
// The walk serves the loans whose employees come in non-decreasing order (BINARY collation),
// as they do when a book numbers its employees along its loans; it holds the settings of the
// last employee it reached, so the loans of one employee that follow each other share them.
// A loan whose employee sorts before that one, or a stored value the walk could not take as a
// setting, is answered by a query for that one setting instead, so the answer (and a bad
// value's message) is always the one the query gives.
//
//   EmployeeSettings s(db);
//   if (const auto v = s.find("E-01", "TPINT")) use(*v);   // held: no query
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

class EmployeeSettings {
 public:
  // What the walk knows of (employee, name).
  enum class Found { absent, held, ask };  // ask: only the point query can answer

  // Nothing is read when the book has no employee settings. Throws DbError.
  explicit EmployeeSettings(Db& db);
  bool any() const { return any_; }

  // held: *value is the stored text, valid until the next call. Throws DbError.
  Found find(std::string_view employee, std::string_view name, std::string_view* value);

 private:
  struct Held {
    std::string name, value;
    bool usable;  // a text without a NUL byte; anything else goes to the point query
  };
  void advance_to(std::string_view employee);

  bool any_ = false;
  Stmt walk_;
  bool row_ = false;  // walk_ stands on a row not yet taken
  bool started_ = false;
  std::string employee_;  // whose settings held_ are
  std::vector<Held> held_;
};

}  // namespace tarvo::app
