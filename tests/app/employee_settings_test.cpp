// The employee settings walked alongside the loans answer exactly what a query for the one
// setting answers, whatever order the loans' employees come in.
#include "app/run/employee_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/book/book.h"

namespace tarvo::app {
namespace {

using Found = EmployeeSettings::Found;

// One lookup and the answer it must get; for absent and ask the value stays empty and is not
// compared.
struct Ask {
  const char* employee;
  const char* name;
  Found found;
  const char* value;  // when held
};

// The asks of a case go in order to one EmployeeSettings, so an earlier ask can decide a later
// answer: after E3, asking for E1 gives ask, and E3 asked again is still held.
struct Case {
  const char* name;
  std::vector<Ask> asks;
};

TEST(EmployeeSettings, AnswersAsTheQueryDoes) {
  const Case cases[] = {
      {"employees in order, several loans each",
       {{"E1", "A", Found::held, "1"},
        {"E1", "B", Found::held, "2"},
        {"E1", "A", Found::held, "1"},
        {"E2", "A", Found::absent, ""},
        {"E3", "A", Found::held, "3"},
        {"E4", "A", Found::absent, ""}}},
      {"an employee behind the walk goes to the query",
       {{"E3", "A", Found::held, "3"}, {"E1", "A", Found::ask, ""}, {"E3", "A", Found::held, "3"}}},
      {"a name the employee lacks, before and after theirs",
       {{"E1", "0", Found::absent, ""}, {"E1", "C", Found::absent, ""}}},
      {"a value the walk cannot take goes to the query",
       {{"E5", "A", Found::ask, ""}, {"E5", "B", Found::held, "ok"}}},
      {"the book's own settings are not an employee's", {{"", "A", Found::absent, ""}}},
      {"keys compared as bytes", {{"E1", "a", Found::absent, ""}, {"e1", "A", Found::held, "x"}}},
  };
  // A new database and a new walk for each case, so no case starts where another left off.
  for (const Case& c : cases) {
    Db db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    init_schema(db);
    // E2 and E4 have no rows, to be absent between and after employees who do. E5's A ends in a
    // zero byte, the value that must answer ask. E1 and e1 differ only in case, so a comparison
    // ignoring case would answer wrongly.
    db.exec(
        "INSERT INTO settings (scope, name, value) VALUES ('', 'A', 'book'), ('E1', 'A', '1'), "
        "('E1', 'B', '2'), ('E3', 'A', '3'), ('E5', 'A', 'x' || char(0)), ('E5', 'B', 'ok'), "
        "('e1', 'A', 'x')");
    EmployeeSettings s(db);
    ASSERT_TRUE(s.any()) << c.name;
    int i = 0;
    for (const Ask& a : c.asks) {
      std::string_view v;
      const Found f = s.find(a.employee, a.name, &v);
      EXPECT_EQ(f, a.found) << c.name << ", ask " << i;
      // A wrong kind of answer has failed above already; the text is compared only where both
      // sides hold one.
      if (f == Found::held && a.found == Found::held) {
        EXPECT_EQ(v, a.value) << c.name << ", ask " << i;
      }
      ++i;
    }
  }
}

// With only a row of the empty scope, a lookup must answer absent, not ask.
TEST(EmployeeSettings, NoneWithoutEmployeeSettings) {
  Db db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  init_schema(db);
  db.exec("INSERT INTO settings (scope, name, value) VALUES ('', 'A', 'book')");
  EmployeeSettings s(db);
  EXPECT_FALSE(s.any());
  std::string_view v;
  EXPECT_EQ(s.find("E1", "A", &v), Found::absent);
}

}  // namespace
}  // namespace tarvo::app
