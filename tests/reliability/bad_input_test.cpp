// Bad input to `tarvo`: command lines, CSV files and replay files that are wrong. Each is
// answered by exactly one short line on standard error and exit code 2, with nothing on
// standard output and nothing written into the book.
#include <gtest/gtest.h>

#include <filesystem>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

// All tests share one book, which works because no case may change it: the checksum taken at the
// start is compared again after every command. A case that did write to the book would make the
// later ones fail too.
class BadInputTest : public ::testing::Test {
 protected:
  // The checksum has to be taken after the book is made and before the first command runs, since
  // it is the reference for the whole suite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    book_ = make_book(*dir_, 3);
    sum_ = book_checksum(book_);
  }
  // gtest makes a new fixture object for each test, so the folder hangs on a static pointer and is
  // released here, after the last test.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;  // "BOOK" is the test book, "FILE" the file below, "BIG" a
                                    // value of 100 KB
    const char* file = nullptr;     // contents of FILE
    // Pins down the cause where exit code 2 alone could come from some other mistake in the same
    // command line.
    const char* says = nullptr;     // in the message, when given
  };

  // Fills in the placeholders, runs the command and checks everything a rejection promises. The
  // checks are EXPECT and not ASSERT, so a failed one still lets the rest run and the input file
  // be removed at the end.
  void expect_rejected(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_->file("input");
    // A null pointer means no file at all, so FILE then names a path that does not exist; an empty
    // string still writes a file, as the empty file cases need.
    if (c.file) write_file(file, c.file);
    const std::string big(100 * 1024, 'A');
    std::vector<std::string> args;
    // A placeholder is replaced only when it is the whole argument.
    for (const std::string& a : c.args)
      args.push_back(a == "BOOK" ? book_ : a == "FILE" ? file : a == "BIG" ? big : a);
    const Outcome o = run(args);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.exit_code, 2) << o.err.substr(0, 400);
    EXPECT_TRUE(one_message_line(o.err)) << o.err.substr(0, 400);
    // A message quotes at most the start of a value, however long the value.
    EXPECT_LT(o.err.size(), 400u) << o.err.substr(0, 400);
    if (c.says) {
      EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err.substr(0, 400);
    }
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 200);
    // Compares the contents of the tables, so rows left behind by a half-finished import show up
    // here.
    EXPECT_EQ(book_checksum(book_), sum_);
    // Every case uses the same path, so a file left over would be seen by the next one. Removing a
    // path that does not exist is no error, which covers the cases without contents.
    std::filesystem::remove(file);
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string book_, sum_;
};

TEST_F(BadInputTest, CommandLines) {
  // A case that needs a file gets one that fits its command, so the option or the table name is
  // what gets rejected. In the --replace and --update cases the rows are plain schedule rows and
  // the message has to name --append.
  const Case cases[] = {
      {"unknown subcommand", {"frobnicate"}},
      {"help of an unknown subcommand", {"help", "frobnicate"}},
      {"run without a period", {"run", "BOOK"}},
      {"run of an unknown period", {"run", "BOOK", "--period", "P9"}},
      {"unknown format", {"run", "BOOK", "--period", "P1", "--format", "xml"}},
      {"unknown halt answer", {"run", "BOOK", "--period", "P1", "--on-halt", "maybe"}},
      {"unknown option", {"run", "BOOK", "--period", "P1", "--fast"}},
      {"run of a missing book", {"run", "/nonexistent/book.db", "--period", "P1"}},
      {"periods in an unknown format", {"periods", "BOOK", "--format", "yaml"}},
      {"import into an unknown table", {"import", "BOOK", "nosuchtable", "FILE"}, "id\nX\n"},
      {"import of a missing file", {"import", "BOOK", "loans", "/nonexistent/loans.csv"}},
      {"init over an existing book", {"init", "BOOK"}},
      {"replay without a file", {"replay"}},
      {"replay of a missing file", {"replay", "/nonexistent/case.json"}},
      {"--jobs not a number",
       {"run", "BOOK", "--period", "P1", "--dry-run", "--jobs", "x"},
       nullptr,
       "decimal digits"},
      {"--jobs in hexadecimal",
       {"run", "BOOK", "--period", "P1", "--dry-run", "--jobs", "0x10"},
       nullptr,
       "decimal digits"},
      {"--jobs after a blank",
       {"run", "BOOK", "--period", "P1", "--dry-run", "--jobs", " 4"},
       nullptr,
       "decimal digits"},
      {"--jobs with a point",
       {"run", "BOOK", "--period", "P1", "--dry-run", "--jobs", "4.0"},
       nullptr,
       "decimal digits"},
      {"--replace with --append",
       {"import", "BOOK", "schedule", "FILE", "--replace", "--append"},
       "loan,capital,cuota\nPR-000001,100,101\n",
       "--append"},
      {"--update with --append",
       {"import", "BOOK", "schedule", "FILE", "--update", "--append"},
       "loan,seq,capital,cuota\nPR-000001,1,100,101\n",
       "--append"},
      {"export to a folder", {"export", "BOOK", "loans", "--output", "."}, nullptr, "folder"},
      {"schema of a table that import does not load",
       {"schema", "results"},
       nullptr,
       "written by tarvo"},
  };
  for (const Case& c : cases) expect_rejected(c);
}

// A value of 100 KB where a command line names one: each message quotes only its start.
TEST_F(BadInputTest, LongValuesOfTheCommandLine) {
  // The length limit in expect_rejected does the work here: a message that repeated a value of
  // 102400 characters would be far over 400. The import cases hold just a header line, and gen is
  // given a path where no file exists yet.
  const Case cases[] = {
      {"run --period", {"run", "BOOK", "--period", "BIG"}},
      {"run --format", {"run", "BOOK", "--period", "P1", "--format", "BIG"}},
      {"run --on-halt", {"run", "BOOK", "--period", "P1", "--on-halt", "BIG"}},
      {"run --jobs", {"run", "BOOK", "--period", "P1", "--jobs", "BIG"}},
      {"run --jobs=", {"run", "BOOK", "--period", "P1", "--jobs=BIG"}},
      {"an argument too many", {"run", "BOOK", "BIG", "--period", "P1"}},
      {"results --period", {"results", "BOOK", "--period", "BIG"}},
      {"report --period", {"report", "BOOK", "--period", "BIG", "--output", "-"}},
      {"explain --period", {"explain", "BOOK", "--period", "BIG", "--all"}},
      {"explain --loan", {"explain", "BOOK", "--period", "P1", "--loan", "BIG", "--dry-run"}},
      {"close --period", {"close", "BOOK", "--period", "BIG"}},
      {"reopen --period", {"reopen", "BOOK", "--period", "BIG"}},
      {"diff --period", {"diff", "BOOK", "--period", "BIG"}},
      {"periods --format", {"periods", "BOOK", "--format", "BIG"}},
      {"export --delimiter", {"export", "BOOK", "loans", "--delimiter", "BIG"}},
      {"import --delimiter", {"import", "BOOK", "loans", "FILE", "--delimiter", "BIG"}, "loan\n"},
      {"import --encoding", {"import", "BOOK", "loans", "FILE", "--encoding", "BIG"}, "loan\n"},
      {"completion", {"completion", "BIG"}},
      {"gen --loans", {"gen", "FILE", "--loans", "BIG"}},
  };
  for (const Case& c : cases) expect_rejected(c);
}

TEST_F(BadInputTest, CsvFiles) {
  constexpr const char* kLoanHeader =
      "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,per_i\n";
  // A std::string, so that + can join it to the literals below; two plain character pointers
  // cannot be added.
  const std::string h = kLoanHeader;
  // Stands before a bad row to show that import is all or nothing: if rows were written as they
  // were read, PR-100 would stay in the book and change its checksum. Given twice, it makes the
  // repeated key.
  const std::string good = "PR-100,E-100,T1,CP,2026-01-01,1000,A,30\n";
  // Some values sit just past a limit: 2147483648 is one more than the largest 32-bit signed
  // integer, and 1.5e308 is still a finite double, so a check for infinity alone would accept it.
  // The quotes around 1,5 keep the comma inside the field, so it fails as a number and not as an
  // extra column.
  const std::string s[] = {
      h + "PR-100,E-100,T1,CP,2026-02-30,1000,A,30\n",
      h + "PR-100,E-123456789012345678901,T1,CP,2026-01-01,1000,A,30\n",
      "loan,employee,payroll_type,config,colour\nPR-100,E-100,T1,CP,red\n",
      "loan,payroll_type,config\nPR-100,T1,CP\n",
      h + "PR-100,E-100,T9,CP,2026-01-01,1000,A,30\n",
      h + "PR-000001,E-1,T1,CP,2026-01-01,1000,A,30\n",
      h + "PR-100,E-100,T1,CP,2026-01-01,\"1,5\",A,30\n",
      h + "PR-100,E-100,T1,CP,2026-01-01,1000,A,2147483648\n",
      h + "PR-100,E-100,T1,CP,2026-01-01,nan,A,30\n",
      h + "\"PR-100,E-100,T1,CP,2026-01-01,1000,A,30\n",
      h + good + "PR-101,E-101,T1,CP,2026-01-01,1000,AV,30\n",
      h + "PR-100,E-100,T1,CP,2026-01-01,1000,A\n",
      h + good + good,
      "",
      h + "PR-100,E-100,T1,CP,2026-01-01,1.5e308,A,30\n",
  };
  // Paired with the texts above by index, so a text inserted in the middle shifts every case after
  // it. The cases keep only pointers into those strings, which therefore have to outlive the loop.
  const Case cases[] = {
      {"date that names no day", {"import", "BOOK", "loans", "FILE"}, s[0].c_str()},
      {"text longer than its field", {"import", "BOOK", "loans", "FILE"}, s[1].c_str()},
      {"unknown column", {"import", "BOOK", "loans", "FILE"}, s[2].c_str()},
      {"required column missing", {"import", "BOOK", "loans", "FILE"}, s[3].c_str()},
      {"reference to no payroll type", {"import", "BOOK", "loans", "FILE"}, s[4].c_str()},
      {"key already in the book", {"import", "BOOK", "loans", "FILE"}, s[5].c_str()},
      {"real with a comma", {"import", "BOOK", "loans", "FILE"}, s[6].c_str()},
      {"integer out of range", {"import", "BOOK", "loans", "FILE"}, s[7].c_str()},
      {"real that is not finite", {"import", "BOOK", "loans", "FILE"}, s[8].c_str()},
      {"unterminated quote", {"import", "BOOK", "loans", "FILE"}, s[9].c_str()},
      {"good row, then a bad one", {"import", "BOOK", "loans", "FILE"}, s[10].c_str()},
      {"row with a field missing", {"import", "BOOK", "loans", "FILE"}, s[11].c_str()},
      {"key twice in the file", {"import", "BOOK", "loans", "FILE"}, s[12].c_str()},
      {"empty file", {"import", "BOOK", "loans", "FILE"}, s[13].c_str()},
      {"real far past any amount", {"import", "BOOK", "loans", "FILE"}, s[14].c_str()},
  };
  for (const Case& c : cases) expect_rejected(c);
}

TEST_F(BadInputTest, ReplayFiles) {
  const Case cases[] = {
      {"not JSON", {"replay", "FILE"}, "{\"msp\": {"},
      {"empty file", {"replay", "FILE"}, ""},
      {"unknown key", {"replay", "FILE"}, R"({"msp": {"Colour": "red"}})"},
      {"unknown section", {"replay", "FILE"}, R"({"xyz": {}})"},
      {"wrong type", {"replay", "FILE"}, R"({"msp": {"Monto": "a lot"}})"},
      {"date that does not parse", {"replay", "FILE"}, R"({"cpr": {"F_Ini": "2026-13-01"}})"},
      {"Per_I out of range", {"replay", "FILE"}, R"({"msp": {"Per_I": 2147483648}})"},
      {"Per_I not whole", {"replay", "FILE"}, R"({"msp": {"Per_I": 1.5}})"},
      {"not an object", {"replay", "FILE"}, "42"},
      {"bad second case of an array", {"replay", "FILE"}, R"([{}, {"tnm": {"Max_Dias": []}}])"},
      {"bad balance list", {"replay", "FILE"}, R"({"balance": [1, "x"]})"},
      {"key twice", {"replay", "FILE"}, R"({"msp": {"Monto": 5000, "Monto": 1}})"},
      {"NUL in a text", {"replay", "FILE"}, R"({"msp": {"Empleado": "E\u0000"}})"},
  };
  for (const Case& c : cases) expect_rejected(c);
}

}  // namespace
}  // namespace tarvo::testing
