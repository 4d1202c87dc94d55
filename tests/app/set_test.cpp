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
    {"a name with one letter in lower case", "MSP:TpCalcint", "D", "", true,
     "no rule reads a setting of this name (the rules read \"MSP:TpCalcInt\" and "
     "\"MSPDEBUGINT\", compared case and all); none: the value is never read, the rules take "
     "their default instead; did you mean MSP:TpCalcInt?"},
    {"a name far from any", "INTEREST", "N", "", true, "no rule reads a setting of this name"},
    {"tarvo's ledger rule", "tarvo.ledger", "installment", "", false, ""},
    {"a ledger rule tarvo does not take", "tarvo.ledger", "Principal", "", true,
     "the value \"Principal\" is not one tarvo takes (\"principal\", \"installment\", "
     "\"external\"); a close refuses to post the ledger"},
    {"tarvo's ledger rule for one employee", "tarvo.ledger", "external", "E2", true,
     "tarvo reads its own settings for the whole book only, not an employee's; none: the value "
     "is never read, the book's is; nothing set"},
    {"a name of tarvo's misspelt", "tarvo.leger", "principal", "", true,
     "tarvo reads no setting of this name (its own are \"tarvo.ledger\", \"tarvo.demo\", "
     "\"tarvo.warn_interest_days\", \"tarvo.warn_amount_times\", \"tarvo.warn_amount_more\", "
     "\"tarvo.decimal_mark\", \"tarvo.thousands\", \"tarvo.csv_delimiter\", \"tarvo.encoding\", "
     "\"tarvo.date_order\"); "
     "none: the value is never read; did you mean tarvo.ledger?"},
    {"a name of tarvo's in upper case", "TARVO.LEDGER", "principal", "", true,
     "did you mean tarvo.ledger?"},
    {"a name of tarvo's that it does not read", "tarvo.note", "anything", "", true,
     "tarvo reads no setting of this name (its own are \"tarvo.ledger\", \"tarvo.demo\", "
     "\"tarvo.warn_interest_days\""},
    {"a threshold of tarvo's warnings", "tarvo.warn_amount_more", "25.50", "", false, ""},
    {"a threshold that is not a number", "tarvo.warn_amount_times", "3x", "", true,
     "is not a number in digits with at most one point (such as \"3\")"},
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
    // A dry run says the same and writes nothing.
    std::vector<std::string> dry = set_args(book, c);
    dry.push_back("--dry-run");
    const Outcome d = tarvo(dry);
    EXPECT_EQ(slurp(book), before) << "a dry run changed the book";
    const Outcome r = tarvo(set_args(book, c));
    EXPECT_EQ(d.code, r.code) << d.err;
    EXPECT_EQ(d.err, r.err);
    if (r.code == 0) {
      EXPECT_EQ(d.out.rfind("would set " + r.out.substr(0, r.out.find(" (was")), 0), 0u) << d.out;
    }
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

// Switching to the elapsed-day method charges a loan without a last interest date every day
// since its interest start date in one period: set says so, with the days, before it sets it
// (and --dry-run without setting it), and the next run charges those very days.
struct MethodCase {
  const char* name;
  std::vector<std::string> args;  // after "set BOOK"
  const char* said;               // the line after the confirmation
};

TEST_F(Cli, SetSaysWhatAChangeOfTheInterestMethodDoesBeforeItDoesIt) {
  // The book reads the period method. L-1 started bearing interest 434 days before the end of
  // P1's interest (30 days, to 30 January) and has no last interest date; L-2 has one; L-3 of
  // E2 has none, and L-4 none and a balance of 0.
  const std::string book =
      test_book("method.db",
                "L-1,E1,MEN,K,2024-11-22,1000,0,A,12,0,,0,J\n"
                "L-2,E1,MEN,K,2025-01-01,1000,0,A,12,30,2025-12-31,0,J\n"
                "L-3,E2,MEN,K,2025-12-01,1000,0,A,12,0,,0,J\n"
                "L-4,E3,MEN,K,2020-01-01,1000,0,A,12,0,,0,J\n",
                {{"balances", "loan,concept,balance\nL-1,C1,1000\nL-2,C1,1000\nL-3,C1,1000\n"},
                 {"settings", "scope,name,value\n,MSP:TpCalcInt,N\nE3,MSP:TpCalcInt,N\n"}});
  const MethodCase cases[] = {
      {"one employee's loans",
       {"MSP:TpCalcInt", "d", "--employee", "E1"},
       "the interest method of 2 loans of employee \"E1\" changes to the elapsed-day method; 1 "
       "of them has no last interest date: the next run charges its interest from the interest "
       "start date, all at once: 434 days (L-1: 2024-11-22 to 2026-01-30, period P1)\n"},
      {"the book's, not E3's own",
       {"MSP:TpCalcInt", "D"},
       "the interest method of 3 loans of the book changes to the elapsed-day method; 2 of them "
       "have no last interest date: the next run charges their interest from the interest start "
       "date, all at once: up to 434 days (L-1: 2024-11-22 to 2026-01-30, period P1)\n"},
      {"a loan whose balance is 0",
       {"MSP:TpCalcInt", "D", "--employee", "E3"},
       "the interest method of 1 loan of employee \"E3\" changes to the elapsed-day method; 1 of "
       "them has no last interest date, and it is not charged interest next run\n"},
      {"back to the period method", {"MSP:TpCalcInt", "N", "--employee", "E2"}, ""},
      {"a value read as the same method", {"MSP:TpCalcInt", "n   "}, ""},
  };
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"set", book};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("--dry-run");
    const std::string before = slurp(book);
    const Outcome d = tarvo(args);
    ASSERT_EQ(d.code, 0) << d.err;
    EXPECT_EQ(slurp(book), before) << "a dry run changed the book";
    EXPECT_EQ(d.out.substr(d.out.find('\n') + 1), c.said) << d.out;
    EXPECT_NE(d.out.find("; nothing written (--dry-run)\n"), std::string::npos) << d.out;
  }
  const Outcome r = tarvo({"set", book, "MSP:TpCalcInt", "d", "--employee", "E1"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), cases[0].said) << r.out;
  const json e = json::parse(
      tarvo({"explain", book, "--period", "P1", "--loan", "L-1", "--dry-run", "--format", "json"})
          .out);
  const json& figures = e["concepts"]["interest"]["figures"];
  EXPECT_EQ(figures["days"], 434.0) << figures.dump();
  EXPECT_EQ(figures["from"], "2024-11-22");
  EXPECT_EQ(figures["to"], "2026-01-30");
}

}  // namespace
}  // namespace tarvo::app
