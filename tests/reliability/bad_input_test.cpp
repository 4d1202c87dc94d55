// Bad input to `tarvo`: command lines, CSV files and replay files that are wrong. Each is
// answered by exactly one line on standard error and exit code 2, with nothing on standard
// output and nothing written into the book.
#include <gtest/gtest.h>

#include <filesystem>

#include "book_checksum.h"
#include "cli_harness.h"

namespace tarvo::testing {
namespace {

class BadInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    book_ = make_book(*dir_, 3);
    sum_ = book_checksum(book_);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  struct Case {
    const char* name;
    std::vector<std::string> args;  // "BOOK" is the test book, "FILE" the file below
    const char* file = nullptr;     // contents of FILE
  };

  void expect_rejected(const Case& c) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_->file("input");
    if (c.file) write_file(file, c.file);
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(a == "BOOK" ? book_ : a == "FILE" ? file : a);
    const Outcome o = run(args);
    EXPECT_FALSE(o.hung);
    EXPECT_EQ(o.exit_code, 2) << o.err;
    EXPECT_TRUE(one_message_line(o.err)) << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out.substr(0, 200);
    EXPECT_EQ(book_checksum(book_), sum_);
    std::filesystem::remove(file);
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::string book_, sum_;
};

TEST_F(BadInputTest, CommandLines) {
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
  };
  for (const Case& c : cases) expect_rejected(c);
}

TEST_F(BadInputTest, CsvFiles) {
  constexpr const char* kLoanHeader =
      "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,per_i\n";
  const std::string h = kLoanHeader;
  const std::string good = "PR-100,E-100,T1,CP,2026-01-01,1000,A,30\n";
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
