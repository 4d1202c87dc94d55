// The office's words for its keys: employees (employee, name) and concepts (code,
// description), each imported like any table, and a loans file's name column, which goes into
// employees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Gives the tests two helpers on top of the command-line fixture: one reads a table back as CSV,
// the other builds a book that has words for some of its keys and none for others. Most tests
// follow the same path: write a CSV into the test's folder, import it, run a command, and look for
// the words in its output. The keys left without words matter as much as those with them, since a
// listing must show a blank or null there and not a neighbour's words.
class Names : public Cli {
 protected:
  // What `tarvo export BOOK TABLE` writes.
  std::string exported(const std::string& book, const std::string& table) {
    const Outcome r = tarvo({"export", book, table});
    // EXPECT and not ASSERT: gtest's fatal assertions return from the enclosing function without a
    // value, so they do not compile in a helper that returns a string. After a failed export the
    // caller still gets whatever was printed, and its own comparison fails as well.
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
  }
  // A book of two loans, both charged in P1, the first one's employee named (E1, Ana Ruiz), the
  // installment's concept described (C1, Installment); E2 and the other concepts without words.
  std::string worded_book() {
    // The book is filled but no period is run here. A test that needs stored results has to run P1
    // itself, while one that is about the keys alone can go straight on.
    const std::string book =
        test_book("worded.db",
                  "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                  "L-2,E2,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n",
                  {{"schedule", "loan,capital,cuota\nL-1,100,120\nL-2,100,200\n"},
                   {"balances", "loan,concept,balance\nL-1,C1,900\nL-2,C1,1900\n"}});
    spit(dir / "e.csv", "employee,name\nE1,Ana Ruiz\n");
    spit(dir / "c.csv", "code,description\nC1,Installment\n");
    // The words go in by the ordinary import command once the loans are there, so each use of this
    // helper also exercises the import of both tables.
    EXPECT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
    EXPECT_EQ(tarvo({"import", book, "concepts", (dir / "c.csv").string()}).code, 0);
    return book;
  }
};

// Both tables have a template, a schema and an import, and their rows come back as imported.
TEST_F(Names, TablesImportAndExport) {
  const std::string book = small_book();
  // The template's output is fed back to import unedited, so a template must be a valid file of
  // its own table. Its sample row stays in the book, which is where E-01 and C100 in the exports
  // below come from.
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
  // The first name contains the separator and the second a non-ASCII letter: the export has to
  // quote the one again and give back the bytes of the other unchanged.
  spit(dir / "e.csv", "employee,name\nE1,\"Ruiz, Ana\"\nE2,Émile Zola\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  // Rows come out by key and not in the order of import: "E-01" precedes "E1" because '-' sorts
  // before '1'.
  EXPECT_EQ(exported(book, "employees"),
            "employee,name\nE-01,Ana Ruiz\nE1,\"Ruiz, Ana\"\nE2,Émile Zola\n");
  EXPECT_EQ(exported(book, "concepts"), "code,description\nC100,Loan installment\n");
}

// A loans file's name column sets the names of the loans' employees; a row without one leaves
// the employee without a name.
TEST_F(Names, LoansCarryTheName) {
  const std::string book = test_book("n.db", "", {});
  // The name column is put ahead of the usual loan columns, so each row starts with the name, and
  // a row without one starts with a comma. E1 has two loans under the same name, which is no
  // conflict.
  spit(dir / "l.csv", std::string("name,") + kLoanColumns +
                          "Ana Ruiz,L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                          "Ana Ruiz,L-2,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                          ",L-3,E2,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n");
  const Outcome r = tarvo({"import", book, "loans", (dir / "l.csv").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The count is of employees, not of rows: three loans came in, two of them of E1 with one name,
  // and E2 has none, so the message says 1.
  EXPECT_NE(r.out.find("the names of 1 employee set in employees"), std::string::npos) << r.out;
  // E2 has no row at all, rather than a row with an empty name.
  EXPECT_EQ(exported(book, "employees"), "employee,name\nE1,Ana Ruiz\n");
  // --update renames; the same name again changes nothing.
  spit(dir / "u.csv", "loan,name\nL-1,Ana Ruiz Gil\nL-3,Bo Li\n");
  // The file has no employee column, so the employee is found through the loan already in the
  // book. L-1 leads to E1, whose single name changes although L-2 is not in the file; L-3 leads to
  // E2, which gets its first name.
  ASSERT_EQ(tarvo({"import", book, "loans", (dir / "u.csv").string(), "--update"}).code, 0);
  EXPECT_EQ(exported(book, "employees"), "employee,name\nE1,Ana Ruiz Gil\nE2,Bo Li\n");
}

// What is refused, with the book as it was.
TEST_F(Names, Refused) {
  const std::string book = test_book("n.db", "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n", {});
  spit(dir / "e.csv", "employee,name\nE1,Ana\n");
  // Two of the cases below lean on this row: the loans file that calls E1 "Bea", and the employees
  // file that brings E1 in a second time.
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  struct Case {
    const char* name;
    const char* table;
    std::string csv;
    const char* why;
  };
  // Same header as a loans file with the name in front, so a fault in the name is reported at
  // column 1, which the ":1: name" below looks for.
  const std::string loans = std::string("name,") + kLoanColumns;
  // The cases share one book, and several use loan L-2 again; that works because a refused file
  // leaves no loan behind for the next case to collide with. The name that is too long has 201
  // characters and the concept code 14. "An employee twice" means once in the book and once in the
  // file: the file itself has E1 on a single row.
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
    // Failures are reported from inside expect_refused, the same place for each case; the trace
    // adds which case it was.
    SCOPED_TRACE(c.name);
    expect_refused({"import", book, c.table, (dir / "x.csv").string()}, book, c.why);
  }
}

// check lists the keys without words, once the office keeps any, as information: the exit
// stays that of the findings.
TEST_F(Names, CheckListsKeysWithoutWords) {
  const std::string book = small_book();
  // Before any words are imported, all keys lack them, yet check must stay silent: an office that
  // does not use these tables should not be told about every key.
  Outcome r = tarvo({"check", book});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find("information"), std::string::npos) << r.out;  // no words kept at all
  // The employee named is the middle one of three, so the list must skip E2 and still go on to E3.
  // For the concepts the first is described, which leaves C2 and C3.
  spit(dir / "e.csv", "employee,name\nE2,Bea\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  spit(dir / "c.csv", "code,description\nC1,Installment\n");
  ASSERT_EQ(tarvo({"import", book, "concepts", (dir / "c.csv").string()}).code, 0);
  r = tarvo({"check", book});
  // Keys without words are now listed, and the exit code is still 0.
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("information: 2 employees without a name: E1 E3\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("information: 2 concepts without a description: C2 C3\n"), std::string::npos)
      << r.out;
  r = tarvo({"check", book, "--format", "json"});
  const json j = json::parse(r.out);
  // Two plain strings in braces make a JSON array. The library would build an object only if each
  // element were itself a pair starting with a string.
  EXPECT_EQ(j["employees_without_name"], json({"E1", "E3"})) << r.out;
  EXPECT_EQ(j["concepts_without_description"], json({"C2", "C3"})) << r.out;
}

// The listings of a period's rows show the name beside the employee and the description
// beside the concept, once the book keeps any; CSV and JSON carry them after the columns they
// always had. A key without words shows none.
TEST_F(Names, ListingsShowTheWords) {
  // L-2 has a schedule entry but no balance yet, so the first run charges it no installment. Its
  // balance comes in later, together with the words, which gives the second run rows that diff can
  // list as added.
  const std::string book =
      test_book("w.db",
                "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                "L-2,E2,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n",
                {{"schedule", "loan,capital,cuota\nL-1,100,120\nL-2,100,200\n"},
                 {"balances", "loan,concept,balance\nL-1,C1,900\n"}});
  Outcome r = tarvo({"run", book, "--period", "P1", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The header is compared whole, newline included, because a book without words must keep exactly
  // the old columns. Without a newline in the output, npos + 1 wraps to 0 and the comparison fails
  // on an empty string.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "period,employee,loan,concept,amount\n");
  spit(dir / "e.csv", "employee,name\nE1,Ana Ruiz\n");
  spit(dir / "c.csv", "code,description\nC1,Installment\n");
  spit(dir / "b.csv", "loan,concept,balance\nL-2,C1,1900\n");
  // Spelling out std::pair on the first element fixes the type of the list; the braces after it
  // could not be deduced by themselves.
  for (const auto& [table, file] :
       {std::pair{"employees", "e.csv"}, {"concepts", "c.csv"}, {"balances", "b.csv"}}) {
    ASSERT_EQ(tarvo({"import", book, table, (dir / file).string()}).code, 0) << table;
  }
  r = tarvo({"run", book, "--period", "P1"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Spaces are part of what is checked: C2 has no description, and its cell is padded so that the
  // amount stays in its column.
  EXPECT_NE(r.out.find("employee  name      loan  concept  description  amount\n"
                       "E1        Ana Ruiz  L-1   C1       Installment  120.00\n"
                       "E1        Ana Ruiz  L-1   C2                      9.00\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("E2                  L-2   C1       Installment  200.00\n"),
            std::string::npos)
      << r.out;
  // The totals by concept add both loans: 120 + 200 = 320 in 2 rows.
  EXPECT_NE(r.out.find("concept  description  rows  amount\nC1       Installment     2  320.00\n"),
            std::string::npos)
      << r.out;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> shown;
  };
  // The run case uses --dry-run so that it is not stored: diff compares the period's last run with
  // the one it replaced, and a further stored run with the same rows would leave nothing "added".
  // The summaries need --include-open because P1 is never closed here. In CSV the words follow the
  // older columns, and a missing one is an empty field; in JSON it is null. The spacing after the
  // colons differs between commands, and the expected texts follow it.
  const Case cases[] = {
      {"run csv",
       {"run", book, "--period", "P1", "--dry-run", "--format", "csv"},
       {"period,employee,loan,concept,amount,employee_name,concept_description\n"
        "P1,E1,L-1,C1,120,Ana Ruiz,Installment\nP1,E1,L-1,C2,9,Ana Ruiz,\n",
        "P1,E2,L-2,C1,200,,Installment\n"}},
      {"results json",
       {"results", book, "--period", "P1", "--format", "json"},
       {R"("amount":120.0,"employee_name":"Ana Ruiz","concept_description":"Installment"})",
        R"("amount":9.0,"employee_name":"Ana Ruiz","concept_description":null})",
        R"("amount":200.0,"employee_name":null,"concept_description":"Installment"})",
        R"("rows":2,"amount":320.0,"concept_description":"Installment"})"}},
      {"results table", {"results", book, "--period", "P1"}, {"E1        Ana Ruiz  L-1   C1"}},
      {"diff table",
       {"diff", book, "--period", "P1"},
       {"change   employee             name  loan                 concept  description",
        "added    E2                         L-2                  C1       Installment"}},
      {"diff csv",
       {"diff", book, "--period", "P1", "--format", "csv"},
       {"change,employee,loan,concept,before,after,employee_name,concept_description\n",
        "added,E2,L-2,C1,,200,,Installment\n"}},
      {"statement table",
       {"statement", book, "--employee", "E1"},
       {"loan L-1, employee E1 (Ana Ruiz),", "employee  name      loan", "E1        Ana Ruiz  L-1",
        "totals of employee E1 (Ana Ruiz), 1 loan", "C1       Installment     1  120.00\n"}},
      {"statement csv",
       {"statement", book, "--loan", "L-1", "--format", "csv"},
       {",last_interest_after,employee_name,installment_concept_description,"
        "interest_concept_description,additional_charge_concept_description\n",
        ",Ana Ruiz,Installment,,\n"}},
      {"summary by employee table",
       {"summary", book, "--by", "employee", "--include-open"},
       {"employee  name      installment_rows", "\nE1        Ana Ruiz  ",
        "\nE2                  "}},
      {"summary by employee csv",
       {"summary", book, "--by", "employee", "--include-open", "--format", "csv"},
       {",rows,total,employee_name\n", ",Ana Ruiz\nE2,"}},
      {"summary by concept json",
       {"summary", book, "--by", "concept", "--include-open", "--format", "json"},
       {R"("concept": "C1",)", R"("concept_description": "Installment")",
        R"("concept_description": null)"}},
      {"statement json",
       {"statement", book, "--loan", "L-2", "--format", "json"},
       {R"("employee_name": null)", R"("installment_concept_description": "Installment")",
        R"("concept_description": "Installment")"}},
  };
  for (const Case& c : cases) {
    r = tarvo(c.args);
    EXPECT_EQ(r.code, 0) << c.name << r.err;
    // Each text is looked for from the start of the output, so the order within a case is not
    // checked here.
    for (const std::string& s : c.shown)
      EXPECT_NE(r.out.find(s), std::string::npos) << c.name << "\n" << s << "\n" << r.out;
  }
}

// Each row shows its own employee's name whatever the order of the keys: rows posted in loan
// order, whose employees are out of byte order (b2, aa, a1, B10, aa), an employee without a
// name between named ones, names of employees without a row (Z9, ab), and one employee's
// loans apart from each other (aa). The journal sums an employee's lines across its loans.
TEST_F(Names, EachRowShowsItsEmployeesNameWhateverTheOrderOfTheKeys) {
  // By bytes the employees sort as B10, Z9, a1, aa, ab, b2, capitals before small letters. The
  // nameless aa lies between the named a1 and ab, so a lookup that settles for the nearest key
  // would print Al or Abe on its rows. Z9 and ab have names but no loans, so stepping through
  // names and rows in parallel would also go wrong. Only L-1 has a balance at first.
  const std::string book = test_book(
      "order.db",
      "L-1,b2,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\nL-2,aa,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
      "L-3,a1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\nL-4,B10,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
      "L-5,aa,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n",
      {{"schedule",
        "loan,capital,cuota\nL-1,100,120\nL-2,100,130\nL-3,100,140\nL-4,100,150\n"
        "L-5,100,200\n"},
       {"balances", "loan,concept,balance\nL-1,C1,900\n"},
       {"employees", "employee,name\nB10,Bo\nZ9,Zed\na1,Al\nab,Abe\nb2,Bea\n"},
       {"concepts", "code,description\nC1,Installment\n"}});
  // The second run adds the other loans' rows, for diff to list.
  ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
  spit(dir / "b.csv", "loan,concept,balance\nL-2,C1,900\nL-3,C1,900\nL-4,C1,900\nL-5,C1,1900\n");
  ASSERT_EQ(tarvo({"import", book, "balances", (dir / "b.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
  const std::string page = (dir / "order.html").string();
  // The page is written once, after the second run, and read back by the case below that has no
  // arguments.
  ASSERT_EQ(tarvo({"report", book, "--period", "P1", "--output", page}).code, 0);
  const std::string journal_head = "P1,MEN,2026-01-01,2026-01-31,open,";
  // The complete listing in loan order, header included, as a single text: no row may be missing,
  // extra or out of place between its first and last line. aa appears twice, at L-2 and L-5, with
  // an empty name both times.
  const std::string rows =
      "period,employee,loan,concept,amount,employee_name,concept_description\n"
      "P1,b2,L-1,C1,120,Bea,Installment\nP1,b2,L-1,C2,9,Bea,\nP1,b2,L-1,C3,0.6,Bea,\n"
      "P1,aa,L-2,C1,130,,Installment\nP1,aa,L-2,C2,9,,\nP1,aa,L-2,C3,0.6,,\n"
      "P1,a1,L-3,C1,140,Al,Installment\nP1,a1,L-3,C2,9,Al,\nP1,a1,L-3,C3,0.6,Al,\n"
      "P1,B10,L-4,C1,150,Bo,Installment\nP1,B10,L-4,C2,9,Bo,\nP1,B10,L-4,C3,0.6,Bo,\n"
      "P1,aa,L-5,C1,200,,Installment\nP1,aa,L-5,C2,17,,\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;   // none: the report's page
    std::vector<std::string> shown;  // in this order
  };
  // One and two threads must give the same rows in the same order. The report and the journal sort
  // by employee instead, so there B10 comes first and aa's two loans stand together, the second
  // marked as repeated. The journal adds them up: installment 130 + 200 = 330 and interest 9 + 17
  // = 26, each over 2 loans, but 0.6 of the additional charge over 1, since L-5 has no C3 row.
  const Case cases[] = {
      {"results csv", {"results", book, "--period", "P1", "--format", "csv"}, {rows}},
      {"run on one thread",
       {"run", book, "--period", "P1", "--dry-run", "--format", "csv", "--jobs", "1"},
       {rows}},
      {"run on two threads",
       {"run", book, "--period", "P1", "--dry-run", "--format", "csv", "--jobs", "2"},
       {rows}},
      {"diff csv",
       {"diff", book, "--period", "P1", "--format", "csv"},
       {"added,aa,L-2,C3,,0.6,,\nadded,a1,L-3,C1,,140,Al,Installment\n",
        "added,B10,L-4,C3,,0.6,Bo,\nadded,aa,L-5,C1,,200,,Installment\n"}},
      {"explain --all",
       {"explain", book, "--period", "P1", "--all"},
       {"loan L-1 of employee b2 (Bea), period", "loan L-2 of employee aa, period",
        "loan L-3 of employee a1 (Al), period", "loan L-4 of employee B10 (Bo), period",
        "loan L-5 of employee aa, period"}},
      {"statement of an employee without a name",
       {"statement", book, "--employee", "aa", "--format", "csv"},
       {"\naa,L-2,", ",,Installment,,\naa,L-5,", ",,Installment,,\n"}},
      {"the report's rows, by employee",
       {},
       {"<td class=\"code\">B10</td><td class=\"words\"><span dir=\"auto\">Bo</span>",
        "<td class=\"code\">a1</td><td class=\"words\"><span dir=\"auto\">Al</span>",
        "<td class=\"code\">aa</td><td class=\"words\"></td><td class=\"code\">L-2</td>",
        "<td class=\"code repeated\">aa</td><td class=\"words repeated\"></td><td "
        "class=\"code\">L-5</td>",
        "<td class=\"code\">b2</td><td class=\"words\"><span dir=\"auto\">Bea</span>",
        "Subtotal of employee <span class=\"code\">b2</span> <span class=\"words\" "
        "dir=\"auto\">Bea</span> (3 rows)"}},
      {"export journal",
       {"export", book, "journal", "--period", "P1"},
       {journal_head + "B10,C3,additional,1,0.6\n" + journal_head + "a1,C1,installment,1,140\n",
        journal_head + "aa,C1,installment,2,330\n" + journal_head + "aa,C2,interest,2,26\n" +
            journal_head + "aa,C3,additional,1,0.6\n" + journal_head +
            "b2,C1,installment,1,120\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = c.args.empty() ? slurp(page) : "";
    if (!c.args.empty()) {
      const Outcome r = tarvo(c.args);
      ASSERT_EQ(r.code, 0) << r.err;
      out = r.out;
    }
    // The search goes on from the end of the last match, so the texts must appear in the order
    // given and may not overlap. That is what shows the sorting in the report and the journal.
    std::size_t at = 0;
    for (const std::string& s : c.shown) {
      const std::size_t found = out.find(s, at);
      ASSERT_NE(found, std::string::npos) << s << "\nin:\n" << out;
      at = found + s.size();
    }
  }
}

// gen --names gives every employee a name and every configured concept a description, and
// the loans are those of the same book without them.
TEST_F(Names, AGeneratedBookNamesEveryEmployee) {
  const std::string plain = (dir / "plain.db").string(), named = (dir / "named.db").string();
  ASSERT_EQ(tarvo({"gen", plain, "--loans", "30", "--entries", "4", "-q"}).code, 0);
  ASSERT_EQ(tarvo({"gen", named, "--loans", "30", "--entries", "4", "--names", "-q"}).code, 0);
  // Compared table by table, so that asking for names cannot change a single generated loan,
  // entry, balance or setting.
  for (const char* table : {"loans", "schedule", "balances", "settings"})
    EXPECT_EQ(exported(named, table), exported(plain, table)) << table;
  const Outcome r = tarvo({"check", named, "--format", "json"});
  const json j = json::parse(r.out);
  // An explicit empty array: a default-constructed json is null and would not compare equal.
  EXPECT_EQ(j["employees_without_name"], json::array()) << r.out;
  EXPECT_EQ(j["concepts_without_description"], json::array()) << r.out;
  const std::string names = exported(named, "employees");
  // One line for the header and one per employee: 30 loans at 2 employees for every 3 loans make
  // 20.
  EXPECT_EQ(std::count(names.begin(), names.end(), '\n'), 1 + 20) << names;  // 2 loans in 3
  // Without --names the table exists but holds no rows, so the export is the header alone.
  EXPECT_EQ(exported(plain, "employees"), "employee,name\n");
}

// explain names the employee and describes each concept charged, stored or fresh; JSON carries
// employee_name and each charged concept's concept_description.
TEST_F(Names, ExplainShowsTheWords) {
  const std::string book = worded_book();
  ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
  // First the stored result of the run above, then a fresh calculation with --dry-run; the words
  // must be the same in both.
  for (const bool dry : {false, true}) {
    std::vector<std::string> args = {"explain", book, "--period", "P1", "--loan", "L-1"};
    if (dry) args.push_back("--dry-run");
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Position 0: the line with the name must open the output, not merely occur in it.
    EXPECT_EQ(r.out.find("loan L-1 of employee E1 (Ana Ruiz), period P1"), 0u) << dry << r.out;
    EXPECT_NE(r.out.find("installment: charged 120.00 as concept C1 \"Installment\" (exactly 120)"),
              std::string::npos)
        << dry << r.out;
    EXPECT_NE(r.out.find("interest: charged 9.00 as concept C2 (exactly 9)"), std::string::npos)
        << dry << r.out;
  }
  // L-2 is the opposite case to L-1: its employee has no name but its installment concept has a
  // description. Keys without words are expected as null and not left out.
  const Outcome r = tarvo({"explain", book, "--period", "P1", "--loan", "L-2", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);
  EXPECT_EQ(j["employee_name"], json(nullptr)) << r.out;
  EXPECT_EQ(j["concepts"]["installment"]["concept_description"], "Installment") << r.out;
  EXPECT_EQ(j["concepts"]["interest"]["concept_description"], json(nullptr)) << r.out;
  const json one = json::parse(
      tarvo({"explain", book, "--period", "P1", "--loan", "L-1", "--format", "json"}).out);
  EXPECT_EQ(one["employee_name"], "Ana Ruiz");
}

// A rename takes the key's name or description with it, and is refused when both keys have
// one; a delete of a name or a description takes that row alone.
TEST_F(Names, RenameAndDeleteKeepTheWordsWithTheirKeys) {
  const std::string book = worded_book();
  // E2 gets a name so that the last rename has something to collide with. E7 belongs to no loan
  // and exists in the employees table alone.
  spit(dir / "more.csv", "employee,name\nE2,Bo Li\nE7,Ex Employee\n");
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "more.csv").string()}).code, 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* table;
    const char* after;  // the table exported afterwards
  };
  // The cases run in this order on one book, and each expected table builds on the one before: E9
  // must exist before the later lists can show it, and E8 is deleted only after E7 has become E8.
  // Renaming E7 shows that a key found in the employees table alone can still be renamed. Deleting
  // the last description leaves the header.
  const Case cases[] = {
      {"an employee, with the name",
       {"rename", book, "employee", "E1", "E9"},
       "employees",
       "employee,name\nE2,Bo Li\nE7,Ex Employee\nE9,Ana Ruiz\n"},
      {"an employee named only",
       {"rename", book, "employee", "E7", "E8"},
       "employees",
       "employee,name\nE2,Bo Li\nE8,Ex Employee\nE9,Ana Ruiz\n"},
      {"a concept, with its description",
       {"rename", book, "concept", "C1", "C7"},
       "concepts",
       "code,description\nC7,Installment\n"},
      {"a name alone",
       {"delete", book, "employees", "E8"},
       "employees",
       "employee,name\nE2,Bo Li\nE9,Ana Ruiz\n"},
      {"a description alone", {"delete", book, "concepts", "C7"}, "concepts", "code,description\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = tarvo(c.args);
    EXPECT_EQ(r.code, 0) << c.name << r.err;
    EXPECT_EQ(exported(book, c.table), c.after) << c.name;
  }
  // The rename must reach the loans too: L-1 now belongs to E9, so E1 may not occur anywhere in
  // that table.
  EXPECT_EQ(exported(book, "loans").find("E1"), std::string::npos);
  // Both employees have a name by now, Ana Ruiz and Bo Li, and one key can hold only one, so the
  // merge is refused rather than dropping either.
  expect_refused({"rename", book, "employee", "E9", "E2"}, book,
                 "employee \"E9\": two rows would become one under \"E2\"");
}

}  // namespace
}  // namespace tarvo::app
