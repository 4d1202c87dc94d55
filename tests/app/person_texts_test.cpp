// Tests that run the built `tarvo` binary: texts for a person, cells for a spreadsheet.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// The bytes of text that a terminal would act on or show as nothing; none may reach a person.
std::string raw_controls(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) found += "byte " + std::to_string(c) + "; ";
  }
  for (const char* hidden : {"\xe2\x80\xae", "\xe2\x80\x8b", "\xc2\x85"}) {
    if (text.find(hidden) != std::string::npos) found += "a bidi or zero-width character; ";
  }
  return found;
}

// Texts from the book (an escape sequence in a loan key, a right-to-left override in an
// employee id, a zero-width space in a concept code, BEL in a payroll type, NEL in a period)
// and from the command line (a file path) are shown escaped wherever a person reads them.
TEST_F(Cli, ControlCharactersAreShownEscapedToAPerson) {
  const std::string loan = "L\x1b[2J",
                    employee =
                        "E\xe2\x80\xae"
                        "3",
                    concept_code = "C\xe2\x80\x8b";
  const std::string book = book_of(
      "controls.db",
      {{"payroll_types", "id,divisor,factor,max_dias\nT\x07,1,1,30\n"},
       {"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nK," + concept_code + ",C2,C3\n"},
       {"periods", "id,payroll_type,first_day,last_day\nP\xc2\x85,T\x07,2026-01-01,2026-01-31\n"},
       {"loans",
        "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,tasa_int,per_i,f_ult_int,"
        "tasa_adic,base_int\n" +
            loan + "," + employee + ",T\x07,K,2025-06-01,3000,A,12,30,2026-01-20,1,J\n"},
       {"schedule", "loan,capital,cuota\n" + loan + ",50,60\n"},
       {"balances", "loan,concept,balance\n" + loan + "," + concept_code + ",2900\n"},
       // D then a CSI: the rules read its first 4 characters, which the elapsed-day method
       // takes as D does, and explain shows.
       {"settings", "scope,name,value\n,MSPDEBUGINT,S\n" + employee + ",MSP:TpCalcInt,D\x1b[K\n"}});
  const std::string missing = (dir / "no\x1b]0;owned\x07.db").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool on_stderr;
    std::vector<std::string> shown;  // each must appear, escaped
  };
  const Case cases[] = {
      {"run table",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "continue"},
       false,
       {"period P\\u0085:", "payroll type T\\x07", "E\\u202e3", "L\\x1b[2J", "C\\u200b"}},
      {"halt message",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "continue"},
       true,
       {"tarvo: halt: Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"stopped run",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "stop"},
       true,
       {"stopped at the halt of loan \"L\\x1b[2J\""}},
      {"periods table", {"periods", book}, false, {"P\\u0085", "T\\x07"}},
      // After the run above, which posted: explain of the stored run and of a fresh call.
      {"explain",
       {"explain", book, "--period", "P\xc2\x85", "--loan", loan},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3, period P\\u0085", "as concept C\\u200b",
        "setting MSP:TpCalcInt = \"D\\x1b[K\"", "  Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"explain --all",
       {"explain", book, "--period", "P\xc2\x85", "--all"},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3", "  Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"explain --dry-run",
       {"explain", book, "--period", "P\xc2\x85", "--loan", loan, "--dry-run"},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3", "setting MSP:TpCalcInt = \"D\\x1b[K\""}},
      {"unknown period", {"run", book, "--period", "P\x1b[2J"}, true, {"\"P\\x1b[2J\""}},
      {"missing book", {"run", missing, "--period", "P1"}, true, {"no\\x1b]0;owned\\x07.db: "}},
      {"missing CSV file", {"import", book, "loans", missing}, true, {"no\\x1b]0;owned\\x07.db"}},
  };
  for (const Case& c : cases) {
    const Outcome r = tarvo(c.args);
    const std::string& text = c.on_stderr ? r.err : r.out;
    EXPECT_EQ(raw_controls(r.out) + raw_controls(r.err), "") << c.name << "\n" << text;
    for (const std::string& s : c.shown) {
      EXPECT_NE(text.find(s), std::string::npos) << c.name << ": no " << s << " in\n" << text;
    }
  }
  // Machine formats carry the texts as they are (JSON escapes the controls itself).
  const Outcome js = tarvo({"run", book, "--period", "P\xc2\x85", "--format", "json", "--dry-run"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(json::parse(js.out)["rows"][0]["loan"], loan);
}

// Every text cell of the CSV that tarvo writes that a spreadsheet would open as a formula is
// written as text (a leading apostrophe, quoted); amounts are not touched; and `import` reads
// the apostrophe back off, so an exported file imports as it was.
TEST_F(Cli, CsvCellsNeverOpenAsFormulas) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {"payroll_types", "id,divisor,factor,max_dias\n-T,1,1,30\n"}};
  auto tables = types;
  tables.insert(tables.end(),
                {{"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nK,+C1,@I,=A\n"},
                 {"periods", "id,payroll_type,first_day,last_day\n=P1,-T,2026-01-01,2026-01-31\n"},
                 {"loans",
                  "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,tasa_int,tasa_adic,"
                  "base_int\n=1+2,@SUM(A1),-T,K,2025-01-01,1000,A,12,2,J\n"},
                 {"schedule", "loan,capital,cuota\n=1+2,100,120\n"},
                 {"balances", "loan,concept,balance\n=1+2,+C1,900\n"}});
  const std::string book = book_of("formulas.db", tables);

  const Outcome run = tarvo({"run", book, "--period", "=P1", "--format", "csv", "--dry-run"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "period,employee,loan,concept,amount");
  int rows = 0;
  for (; std::getline(lines, line); ++rows) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("\"'=P1\",\"'@SUM(A1)\",\"'=1+2\",\"'", 0), 0u);
    const std::string amount = line.substr(line.rfind(',') + 1);
    EXPECT_GT(std::stod(amount), 0.0);
    EXPECT_NE(amount.front(), '\'');
  }
  EXPECT_EQ(rows, 3);

  const Outcome periods = tarvo({"periods", book, "--format", "csv"});
  ASSERT_EQ(periods.code, 0) << periods.err;
  EXPECT_EQ(periods.out,
            "id,first_day,last_day,payroll_type\n\"'=P1\",2026-01-01,2026-01-31,\"'-T\"\n");

  // The periods file imports into another book as the same periods.
  spit(dir / "exported.csv", periods.out);
  const std::string other = book_of("other.db", types);
  const Outcome imported = tarvo({"import", other, "periods", (dir / "exported.csv").string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(tarvo({"periods", other, "--format", "csv"}).out, periods.out);
  {
    Db db(other, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT id, payroll_type FROM periods");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "=P1");
    EXPECT_EQ(q.text(1), "-T");
  }

  // A date edited by other means into a formula goes through the same quoting.
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE periods SET last_day = '=cmd|'' /C calc''!A0'");
  }
  EXPECT_EQ(
      tarvo({"periods", book, "--format", "csv"}).out,
      "id,first_day,last_day,payroll_type\n\"'=P1\",2026-01-01,\"'=cmd|' /C calc'!A0\",\"'-T\"\n");
}

}  // namespace
}  // namespace tarvo::app
