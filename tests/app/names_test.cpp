// The office's words for its keys: employees (employee, name) and concepts (code,
// description), each imported like any table, and a loans file's name column, which goes into
// employees.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

class Names : public Cli {
 protected:
  // What `tarvo export BOOK TABLE` writes.
  std::string exported(const std::string& book, const std::string& table) {
    const Outcome r = tarvo({"export", book, table});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
};

// Both tables have a template, a schema and an import, and their rows come back as imported.
TEST_F(Names, TablesImportAndExport) {
  const std::string book = small_book();
  for (const char* table : {"employees", "concepts"}) {
    const Outcome t = tarvo({"template", table});
    EXPECT_EQ(t.code, 0) << table << t.err;
    const Outcome s = tarvo({"schema", table});
    EXPECT_EQ(s.code, 0) << table << s.err;
    EXPECT_NE(s.out.find(table), std::string::npos) << s.out;
    spit(dir / "t.csv", t.out);
    const Outcome i = tarvo({"import", book, table, (dir / "t.csv").string()});
    EXPECT_EQ(i.code, 0) << table << i.err;
  }
  spit(dir / "e.csv", "employee,name\nE1,\"Ruiz, Ana\"\nE2,Émile Zola\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  EXPECT_EQ(exported(book, "employees"),
            "employee,name\nE-01,Ana Ruiz\nE1,\"Ruiz, Ana\"\nE2,Émile Zola\n");
  EXPECT_EQ(exported(book, "concepts"), "code,description\nC100,Loan installment\n");
}

// A loans file's name column sets the names of the loans' employees; a row without one leaves
// the employee without a name.
TEST_F(Names, LoansCarryTheName) {
  const std::string book = test_book("n.db", "", {});
  spit(dir / "l.csv", std::string("name,") + kLoanColumns +
                          "Ana Ruiz,L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                          "Ana Ruiz,L-2,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                          ",L-3,E2,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n");
  const Outcome r = tarvo({"import", book, "loans", (dir / "l.csv").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("the names of 1 employee set in employees"), std::string::npos) << r.out;
  EXPECT_EQ(exported(book, "employees"), "employee,name\nE1,Ana Ruiz\n");
  // --update renames; the same name again changes nothing.
  spit(dir / "u.csv", "loan,name\nL-1,Ana Ruiz Gil\nL-3,Bo Li\n");
  ASSERT_EQ(tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"}).code, 0);
  EXPECT_EQ(exported(book, "employees"), "employee,name\nE1,Ana Ruiz Gil\nE2,Bo Li\n");
}

// What is refused, with the book as it was.
TEST_F(Names, Refused) {
  const std::string book = test_book("n.db", "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n", {});
  spit(dir / "e.csv", "employee,name\nE1,Ana\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  struct Case {
    const char* name;
    const char* table;
    std::string csv;
    const char* why;
  };
  const std::string loans = std::string("name,") + kLoanColumns;
  const Case cases[] = {
      {"two names of one employee", "loans",
       loans + "X,L-2,E2,MEN,K,,0,0,,0,0,,0,\nY,L-3,E2,MEN,K,,0,0,,0,0,,0,\n",
       "employee \"E2\" is named \"X\" on an earlier row"},
      {"another name than the book's", "loans", loans + "Bea,L-2,E1,MEN,K,,0,0,,0,0,,0,\n",
       "employee \"E1\" is named \"Ana\" in the book (--update changes it)"},
      {"a name too long", "loans", loans + std::string(201, 'a') + ",L-2,E2,MEN,K,,0,0,,0,0,,0,\n",
       ":1: name"},
      {"an employee twice", "employees", "employee,name\nE1,Bea\n", "E1"},
      {"a concept without a description", "concepts", "code,description\nC1,\n", "description"},
      {"a concept code too long", "concepts", "code,description\nC1234567890123,x\n", "code"},
  };
  for (const Case& c : cases) {
    spit(dir / "x.csv", c.csv);
    SCOPED_TRACE(c.name);
    expect_refused({"import", book, c.table, (dir / "x.csv").string()}, book, c.why);
  }
}

// check lists the keys without words, once the office keeps any, as information: the exit
// stays that of the findings.
TEST_F(Names, CheckListsKeysWithoutWords) {
  const std::string book = small_book();
  Outcome r = tarvo({"check", book});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("information"), std::string::npos) << r.out;  // no words kept at all
  spit(dir / "e.csv", "employee,name\nE2,Bea\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  spit(dir / "c.csv", "code,description\nC1,Installment\n");
  ASSERT_EQ(tarvo({"import", book, "concepts", (dir / "c.csv").string()}).code, 0);
  r = tarvo({"check", book});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("information: 2 employees without a name: E1 E3\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("information: 2 concepts without a description: C2 C3\n"), std::string::npos)
      << r.out;
  r = tarvo({"check", book, "--format", "json"});
  const json j = json::parse(r.out);
  EXPECT_EQ(j["employees_without_name"], json({"E1", "E3"})) << r.out;
  EXPECT_EQ(j["concepts_without_description"], json({"C2", "C3"})) << r.out;
}

}  // namespace
}  // namespace tarvo::app
