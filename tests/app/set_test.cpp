// `tarvo set` judges a setting as `tarvo check` and `import settings` do: a value the rules
// read as none of theirs, or a name no rule reads, is refused unless --force; and a run counts
// its loans that read a setting with such a finding.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

struct Case {
  const char* name;
  const char* setting;
  const char* value;
  const char* employee;  // empty: the book's
  bool refused;
  const char* said;  // in the refusal (or empty)
};

const Case kCases[] = {
    {"the period method", "MSP:TpCalcInt", "N", "", false, ""},
    {"the elapsed-day method in lower case", "MSP:TpCalcInt", "d", "", false, ""},
    {"blanks at the end", "MSP:TpCalcInt", "N   ", "", false, ""},
    {"N and what follows its first 4 characters", "MSP:TpCalcInt", "N   X", "", false, ""},
    {"a word read as NORM", "MSP:TpCalcInt", "NORMAL", "", true,
     "setting \"MSP:TpCalcInt\" for the book: the value \"NORMAL\" is neither N (the period "
     "method) nor D"},
    {"a blank before the letter", "MSP:TpCalcInt", " N", "", true, "the value \" N\" is neither"},
    {"empty", "MSP:TpCalcInt", "", "", true, "the value \"\" is neither"},
    {"for one employee", "MSP:TpCalcInt", "Normal", "E2", true,
     "setting \"MSP:TpCalcInt\" for employee \"E2\": the value \"Normal\""},
    {"the diagnostic on", "MSPDEBUGINT", "s", "", false, ""},
    {"the diagnostic as 1", "MSPDEBUGINT", "1", "", true, "the value \"1\" is not S"},
    {"a name in lower case", "msp:tpcalcint", "N", "", true,
     "no rule reads a setting of this name (the rules read \"MSP:TpCalcInt\" and "
     "\"MSPDEBUGINT\", compared case and all); none: the value is never read, the rules take "
     "their default instead; did you mean MSP:TpCalcInt?"},
    {"a name a letter short", "MSPDEBUGIN", "S", "", true, "did you mean MSPDEBUGINT?"},
    {"a name far from any", "INTEREST", "N", "", true, "no rule reads a setting of this name"},
    {"tarvo's ledger rule", "tarvo.ledger", "installment", "", false, ""},
    {"a ledger rule tarvo does not take", "tarvo.ledger", "Principal", "", true,
     "the value \"Principal\" is not one tarvo takes (\"principal\", \"installment\", "
     "\"external\"); a close refuses to post the ledger"},
    {"tarvo's ledger rule for one employee", "tarvo.ledger", "external", "E2", true,
     "tarvo reads its own settings for the whole book only"},
    {"a name of tarvo's that it does not read", "tarvo.note", "anything", "", true,
     "tarvo reads no setting of this name (its own are \"tarvo.ledger\", \"tarvo.demo\")"},
};

std::vector<std::string> set_args(const std::string& book, const Case& c) {
  std::vector<std::string> args = {"set", book, c.setting, c.value};
  if (*c.employee) args.insert(args.end(), {"--employee", c.employee});
  return args;
}

TEST_F(Cli, SetRefusesWhatTheRulesReadAsAnotherValueUnlessForced) {
  const std::string book = small_book();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string before = slurp(book);
    const Outcome r = tarvo(set_args(book, c));
    if (!c.refused) {
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.code, 2) << r.out;
    EXPECT_EQ(slurp(book), before) << "a refused set changed the book";
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; nothing set (--force sets it all the same)\n"), std::string::npos)
        << r.err;

    // --force sets it, with the finding that check then gives of the row as a warning, and
    // whose words the refusal gave.
    std::vector<std::string> forced = set_args(book, c);
    forced.push_back("--force");
    const Outcome f = tarvo(forced);
    EXPECT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.out.find(" = "), std::string::npos) << f.out;
    const json found = json::parse(tarvo({"check", book, "--format", "json"}).out)["findings"];
    ASSERT_EQ(found.size(), 1u) << found.dump();
    const std::string problem = found[0]["problem"], effect = found[0]["effect"];
    EXPECT_NE(r.err.find(problem + "; " + effect), std::string::npos) << r.err << problem;
    EXPECT_NE(f.err.find("tarvo: warning: settings " + found[0]["key"].get<std::string>() + ": " +
                         problem + "; " + effect + "\n"),
              std::string::npos)
        << f.err;
    // Put back, so that the next case starts from a book without findings.
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(
        "DELETE FROM settings WHERE name NOT IN ('MSP:TpCalcInt', 'MSPDEBUGINT');"
        "UPDATE settings SET value = 'S' WHERE name = 'MSPDEBUGINT';"
        "UPDATE settings SET value = 'D' WHERE name = 'MSP:TpCalcInt';"
        "DELETE FROM settings WHERE name = 'MSP:TpCalcInt' AND scope = ''");
  }
}

TEST_F(Cli, SetQuietSaysNothingAndQuotesShort) {
  const std::string book = small_book();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "set", book, "MSP:TpCalcInt", "N"},
        std::vector<std::string>{"set", "-q", book, "MSP:TpCalcInt", "D"}}) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "") << args[0];
  }
  // A 100 KB name, value or employee is quoted by its first 60 characters and its length.
  const std::string big(100000, 'A');
  const std::vector<std::vector<std::string>> huge = {
      {"set", book, big, "N"},
      {"set", book, big, "N", "--force"},
      {"set", book, "MSP:TpCalcInt", big},
      {"set", book, "MSP:TpCalcInt", big, "--force"},
      {"set", book, "MSP:TpCalcInt", "N", "--employee", big}};
  for (const std::vector<std::string>& args : huge) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2);
    EXPECT_LT(r.err.size(), 600u) << r.err.substr(0, 600);
    EXPECT_NE(r.err.find("\"" + std::string(60, 'A') + "\"\u2026 (100000 bytes)"),
              std::string::npos)
        << r.err.substr(0, 600);
  }
}

// A run says after its output how many of its loans read a setting with a finding, naming the
// settings, and gives the count in its JSON summary; `results` gives it again.
TEST_F(Cli, RunCountsItsLoansThatReadASettingWithAFinding) {
  const std::string book = small_book();
  // L-1 reads the book's interest method; L-3's interest is not yet due and reads the
  // diagnostic (L-2 and L-3 read their employees' D).
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "NORMAL", "--force"}).code, 0);
  ASSERT_EQ(tarvo({"set", book, "MSPDEBUGINT", "1", "--force"}).code, 0);
  const std::string note =
      "tarvo: 2 loans of period P1 read a setting with a finding: MSP:TpCalcInt \"NORMAL\" (the "
      "interest of the loans that read it is computed by the elapsed-day method: only N selects "
      "the period method); MSPDEBUGINT \"1\" (none on the amounts: the diagnostic of interest "
      "not yet due stays off, only S switches it on); see tarvo check " +
      book + "\n";
  for (const char* jobs : {"1", "3"}) {
    for (const bool dry : {true, false}) {
      SCOPED_TRACE(std::string(jobs) + (dry ? " dry" : " writing"));
      std::vector<std::string> args = {"run", book, "--period", "P1", "--jobs", jobs};
      if (dry) args.push_back("--dry-run");
      const Outcome t = tarvo(args);
      ASSERT_EQ(t.code, 0) << t.err;
      EXPECT_NE(t.err.find(note), std::string::npos) << t.err;
      args.insert(args.end(), {"--format", "json"});
      const Outcome j = tarvo(args);
      ASSERT_EQ(j.code, 0) << j.err;
      EXPECT_EQ(json::parse(j.out)["summary"]["setting_findings"], 2) << j.out;
      if (!dry) {
        EXPECT_EQ(tarvo({"results", book, "--period", "P1", "--format", "json"}).out, j.out);
        const json one = json::parse(
            tarvo({"results", book, "--period", "P1", "--loan", "L-2", "--format", "json"}).out);
        EXPECT_FALSE(one["summary"].contains("setting_findings")) << one.dump();
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::app
