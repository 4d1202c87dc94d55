// `tarvo check` on books that each hold one of the traps the importer accepts but that
// silently change the money; the warnings of `import` and the note of `run` on the same traps.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/book/sqlite_db.h"
#include "app/run/loan_cursor.h"
#include "cli_fixture.h"
#include "standin/thread_host.h"

namespace tarvo::app {
namespace {

// Ways a trap gets into the small book: more rows through import, or a change made by other
// means (SQL on the file), for what the importer refuses.
struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> imports;  // (table, CSV)
  const char* sql;                                           // run on the book, or nullptr
  const char* kind;                                          // the finding check must name
  const char* key;                                           // with this key
};

const char* kLoanHeader = "loan,employee,payroll_type,config,tp_int,base_int\n";

const std::vector<Case> kCases = {
    {"loan key longer than the schedule file's",
     {{"loans", std::string(kLoanHeader) + "PR-0000000000001,E9,MEN,K,A,J\n"},
      {"schedule", "loan,capital,cuota\nPR-0000000000001,10,20\n"}},
     nullptr,
     "loan-key-too-long",
     "PR-0000000000001"},
    {"two keys alike in the schedule file's 12 bytes",
     {{"loans",
       std::string(kLoanHeader) + "ABCDEFGHIJKL,E8,MEN,K,A,J\nABCDEFGHIJKLM,E9,MEN,K,A,J\n"},
      {"schedule", "loan,capital,cuota\nABCDEFGHIJKLM,10,20\n"}},
     nullptr,
     "loan-keys-share-schedule-key",
     "ABCDEFGHIJKL, ABCDEFGHIJKLM"},
    {"concept code cut when posted",
     {{"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nCAR,LOANCAR,C2,C3\n"}},
     nullptr,
     "concept-code-cut",
     "CAR"},
    {"distinct codes posted as one",
     {{"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nCAR,LOANCAR,I1,\nHOME,LOANHOME,I2,\n"}},
     nullptr,
     "concept-codes-merge",
     "CAR, HOME"},
    {"balance only under another concept",
     {{"loans", std::string(kLoanHeader) + "L-9,E9,MEN,K,A,J\n"},
      {"balances", "loan,concept,balance\nL-9,C9,500\n"}},
     nullptr,
     "balance-under-other-concept",
     "L-9"},
    {"tp_int in lower case",
     {{"loans", std::string(kLoanHeader) + "L-9,E9,MEN,K,a,J\n"}},
     nullptr,
     "tp-int-unknown",
     "L-9"},
    {"tp_int of a letter the rules do not know",
     {{"loans", std::string(kLoanHeader) + "L-9,E9,MEN,K,X,J\n"}},
     nullptr,
     "tp-int-unknown",
     "L-9"},
    {"base_int in lower case",
     {{"loans", std::string(kLoanHeader) + "L-9,E9,MEN,K,A,j\n"}},
     nullptr,
     "base-int-unknown",
     "L-9"},
    {"interest method setting with a leading blank",
     {{"settings", "scope,name,value\n,MSP:TpCalcInt, N\n"}},
     nullptr,
     "setting-value-unknown",
     "(book), MSP:TpCalcInt"},
    {"diagnostic setting of 1",
     {{"settings", "scope,name,value\nE1,MSPDEBUGINT,1\n"}},
     nullptr,
     "setting-value-unknown",
     "E1, MSPDEBUGINT"},
    {"setting name that no rule reads",
     {{"settings", "scope,name,value\n,msp:tpcalcint,N\n"}},
     nullptr,
     "setting-name-unknown",
     "(book), msp:tpcalcint"},
    {"loans of a payroll type without any period",
     {{"payroll_types", "id,divisor,factor,max_dias\nQUI,1,1,15\n"},
      {"loans", std::string(kLoanHeader) + "L-9,E9,QUI,K,A,J\n"}},
     nullptr,
     "payroll-type-without-period",
     "QUI"},
    {"period that ends before it starts",
     {},
     "UPDATE periods SET last_day = '2025-12-31' WHERE id = 'P1'",
     "period-ends-before-start",
     "P1"},
    {"overlapping periods of one payroll type",
     {{"periods", "id,payroll_type,first_day,last_day\nP2,MEN,2026-01-16,2026-02-15\n"}},
     nullptr,
     "periods-overlap",
     "P1, P2"},
    {"reference to a missing row",
     {},
     "PRAGMA foreign_keys = OFF; INSERT INTO balances VALUES ('GHOST', 'C1', 5)",
     "foreign-key",
     "GHOST, C1"},
};

std::vector<std::string> kinds_and_keys(const json& findings) {
  std::vector<std::string> out;
  for (const json& f : findings) {
    out.push_back(f["kind"].get<std::string>() + " " + f["key"].get<std::string>());
  }
  return out;
}

TEST_F(Cli, CheckNamesEachTrapAndChangesNothing) {
  const std::string base = small_book();
  {
    const Outcome clean = tarvo({"check", base});
    ASSERT_EQ(clean.code, 0) << clean.out << clean.err;
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string book = (dir / "trap.db").string();
    fs::copy_file(base, book, fs::copy_options::overwrite_existing);
    for (const auto& [table, csv] : c.imports) {
      spit(dir / "rows.csv", csv);
      const Outcome r = tarvo({"import", book, table, (dir / "rows.csv").string()});
      ASSERT_EQ(r.code, 0) << r.err;
    }
    if (c.sql) {
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(c.sql);
    }
    const std::string bytes = slurp(book);
    const Outcome r = tarvo({"check", book, "--format", "json"});
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(slurp(book), bytes) << "check wrote into the book";
    const json j = json::parse(r.out);
    const std::vector<std::string> found = kinds_and_keys(j["findings"]);
    EXPECT_NE(std::find(found.begin(), found.end(), std::string(c.kind) + " " + c.key), found.end())
        << r.out;
    for (const json& f : j["findings"]) {
      EXPECT_FALSE(f["table"].get<std::string>().empty());
      EXPECT_FALSE(f["problem"].get<std::string>().empty());
      EXPECT_FALSE(f["effect"].get<std::string>().empty());
    }
    // The table form names the same finding, with what it does to the money.
    const Outcome t = tarvo({"check", book});
    EXPECT_EQ(t.code, 2);
    EXPECT_NE(t.out.find("money: "), std::string::npos) << t.out;
    EXPECT_NE(t.err.find("finding"), std::string::npos) << t.err;
  }
}

// What check says of the hair book's schedules (cli_fixture.h), finding by finding, in its
// order: the words each must hold, the totals in full.
struct ScheduleCase {
  const char* kind;
  const char* key;
  std::vector<const char*> words;
};

const std::vector<ScheduleCase> kScheduleCases = {
    {"amortizado-beside-total",
     "H-1",
     {"amortizado 1080.39 lies above the running total of principal through entry seq 3, "
      "1080.3899999999999, by less than half a cent",
      "the walk charges entry seq 4 (installment 404.00), not entry seq 3 (installment 403.00) "
      "that 1080.39 probably means; amortizado 1080.3899999999999 charges that one"}},
    {"amortizado-beside-total",
     "H-5",
     {"amortizado 0.8 lies above the running total of principal through entry seq 2, "
      "0.7999999999999999",
      "the walk charges no entry: no installment, not entry seq 2 (installment 20.00)"}},
    {"schedule-entry-unreachable",
     "H-2, 2",
     {"its principal 0 leaves the running total at 100, not above the 100 reached through "
      "entry seq 1",
      "the walk never stops at it: no amortizado charges its installment 130.00"}},
    {"schedule-entry-unreachable",
     "H-3, 2",
     {"its principal -50 leaves the running total at 50, not above the 100 reached through "
      "entry seq 1"}},
    {"schedule-entry-unreachable",
     "H-3, 3",
     {"its principal 30 leaves the running total at 80, not above the 100 reached through "
      "entry seq 1"}},
};

TEST_F(Cli, CheckNamesAmortizadoBesideATotalAndEntriesNeverReached) {
  const std::string book = hair_book();
  const Outcome r = tarvo({"check", book, "--format", "json"});
  EXPECT_EQ(r.code, 2) << r.err;
  const json findings = json::parse(r.out)["findings"];
  std::vector<std::string> want;
  for (const ScheduleCase& c : kScheduleCases) want.push_back(std::string(c.kind) + " " + c.key);
  // H-4, a hair below the total it means, is stopped at as meant: no finding.
  EXPECT_EQ(kinds_and_keys(findings), want) << r.out;
  for (std::size_t i = 0; i < kScheduleCases.size() && i < findings.size(); ++i) {
    const ScheduleCase& c = kScheduleCases[i];
    SCOPED_TRACE(std::string(c.kind) + " " + c.key);
    const std::string said = findings[i]["problem"].get<std::string>() + " | " +
                             findings[i]["effect"].get<std::string>();
    for (const char* w : c.words) EXPECT_NE(said.find(w), std::string::npos) << w << "\n" << said;
  }
  // The walk itself agrees: H-1 is charged the fourth entry's installment.
  const Outcome dry = tarvo({"run", book, "--period", "P1", "--dry-run", "--format", "csv"});
  ASSERT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.out.find("H-1,C1,404"), std::string::npos) << dry.out;
  // And the schema says what amortizado is, which a clerk reads before typing it.
  const Outcome schema = tarvo({"schema", "loans"});
  EXPECT_NE(schema.out.find("The principal total through the entry to charge this period (not "
                            "the principal repaid before it"),
            std::string::npos)
      << schema.out;
}

TEST_F(Cli, CheckFindsADamagedFile) {
  const std::string book = small_book();
  // The entry of L-2 in the index of loans by payroll type (payroll type, then loan; the
  // loan's own row starts with its key) made to name a loan that does not exist.
  std::string bytes = slurp(book);
  const std::size_t at = bytes.find("MENL-2");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 5] = '7';
  spit(book, bytes);
  const Outcome r = tarvo({"check", book, "--format", "json"});
  EXPECT_EQ(r.code, 2) << r.err;
  bool integrity = false;
  const json j = json::parse(r.out);
  for (const json& f : j["findings"])
    integrity = integrity || f["kind"].get<std::string>() == "integrity";
  EXPECT_TRUE(integrity) << r.out;
}

TEST_F(Cli, DemoBookChecksClean) {
  const Outcome r = tarvo({"check", demo_book()});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("no findings"), std::string::npos);
  const Outcome j = tarvo({"check", (dir / "demo" / "book.db").string(), "--format", "json"});
  EXPECT_EQ(j.code, 0);
  EXPECT_TRUE(json::parse(j.out)["findings"].empty());
}

TEST_F(Cli, ImportWarnsOfTrapsItBringsInAndRunNamesTheLoans) {
  const std::string book = small_book();
  spit(dir / "more.csv", std::string(kLoanHeader) +
                             "L-4,E4,MEN,K,a,J\nL-5,E5,MEN,K,A,j\nL-6,E6,MEN,K,v,J\nL-7,E7,MEN,K,A,"
                             "J\nL-8,E8,MEN,K,A,x\n");
  const Outcome imp = tarvo({"import", book, "loans", (dir / "more.csv").string()});
  ASSERT_EQ(imp.code, 0) << imp.err;
  // Imported all the same: the rules allow these values.
  EXPECT_NE(imp.out.find("5 rows"), std::string::npos) << imp.out;
  EXPECT_NE(imp.err.find("warning: loans L-4: "), std::string::npos) << imp.err;
  EXPECT_NE(imp.err.find("warning: loans L-5: "), std::string::npos) << imp.err;
  EXPECT_NE(imp.err.find("no interest is charged"), std::string::npos) << imp.err;
  // Only what this import brought in: the book's earlier rows had no finding.
  EXPECT_EQ(imp.err.find("L-1"), std::string::npos) << imp.err;
  EXPECT_EQ(imp.err.find("L-7"), std::string::npos) << imp.err;

  const Outcome run = tarvo({"run", book, "--period", "P1", "--dry-run"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("4 loans of period P1 have a finding: L-4 (no interest is charged); "
                         "L-5 (interest is computed on a 360-day year"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("and 1 more; see tarvo check " + book), std::string::npos) << run.err;
}

// Into the small book, by other means than import: a loan for each rule about a loan's own
// values, codes and balance, loans whose configuration does not exist, and one of another
// payroll type.
void add_loans_with_findings(const std::string& book) {
  Db db(book, SQLITE_OPEN_READWRITE);
  db.exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO payroll_types VALUES ('QUI', 1, 1, 15);"
      "INSERT INTO concept_configs VALUES ('CUT', 'LOANCAR', 'C2', 0, 'C3', 0),"
      " ('ADIC', 'C1', 'C2', 0, 'C3-LONGER', 0), ('BLANKS', 'C1   ', 'C2  ', 0, 'C3  ', 0);"
      "INSERT INTO loans (loan, employee, payroll_type, config, tp_int, base_int) VALUES"
      " ('PR-0000000000001', 'E1', 'MEN', 'K', 'A', 'J'),"  // too long, with entries
      " ('PR-0000000000002', 'E1', 'MEN', 'K', 'A', 'J'),"  // too long, no entries
      " ('ABCDEFGHIJK   ', 'E1', 'MEN', 'K', 'A', 'J'),"    // 14 bytes, 11 without blanks
      " ('L-10', 'E1', 'MEN', 'K', 'A', 'J'),"              // no balance at all
      " ('L-11', 'E1', 'MEN', 'K', 'A', 'J'),"              // under C1 and another
      " ('L-12', 'E1', 'MEN', 'K', 'a', 'J'),"
      " ('L-13', 'E1', 'MEN', 'K', 'X', 'J'),"
      " ('L-14', 'E1', 'MEN', 'K', ' ', ' '),"  // blank: none, 360 days
      " ('L-15', 'E1', 'MEN', 'K', 'A', 'j'),"
      " ('L-16', 'E1', 'MEN', 'K', 'a', 'j'),"  // the first rule's effect
      " ('L-17', 'E1', 'MEN', 'CUT', 'A', 'J'),"
      " ('L-18', 'E1', 'MEN', 'ADIC', 'A', 'J'),"
      " ('L-19', 'E1', 'MEN', 'BLANKS', 'A', 'J'),"           // balance under C1, not 'C1   '
      " ('L-20', 'E1', 'MEN', 'BLANKS', 'A', 'J'),"           // no balance
      " ('L-9', 'E1', 'MEN', 'K', 'A', 'J'),"                 // a balance under C9 only
      " ('PR-0000000000003', 'E1', 'MEN', 'CUT', 'x', 'x'),"  // all at once
      // Their config names no configuration: not loaded, and named for that alone (their
      // codes and the balance under them are unknown, so no finding of them holds).
      " ('M-1', 'E1', 'MEN', 'GONE', 'A', 'J'),"
      " ('M-2', 'E1', 'MEN', 'GONE', 'a', 'J'),"
      " ('M-3', 'E1', 'MEN', 'GONE', 'A', 'J'),"
      " ('PR-0000000000004', 'E1', 'MEN', 'GONE', 'A', 'J'),"
      " ('Q-1', 'E1', 'QUI', 'K', 'a', 'j');"  // another payroll type's
      "INSERT INTO schedule VALUES ('PR-0000000000001', 1, 10, 20),"
      " ('ABCDEFGHIJK   ', 1, 10, 20), ('PR-0000000000003', 1, 10, 20),"
      " ('PR-0000000000004', 1, 10, 20), ('L-12', 1, 10, 20), ('L-12', 2, 10, 20);"
      "INSERT INTO balances VALUES ('L-11', 'C1', 5), ('L-11', 'C9', 5), ('L-9', 'C9', 5),"
      " ('L-12', 'C1', 5), ('L-19', 'C1', 5), ('PR-0000000000003', 'C1', 5), ('M-1', 'C1', 5);");
}

// A run tells its loans' findings from the rows it reads anyway; they must be those that
// `tarvo check`'s own query finds, loan for loan, with the effect of each loan's first.
TEST_F(Cli, RunTellsTheFindingsCheckFinds) {
  const std::string book = small_book();
  add_loans_with_findings(book);
  Db db(book, SQLITE_OPEN_READONLY);
  const LoanFindings checked = loans_with_findings(db, "MEN", 100);
  LoanCursor loans(db, "MEN");
  loans.tell_findings(100);
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  std::size_t loaded = 0;
  while (loans.next(h)) ++loaded;
  h.reset();
  EXPECT_EQ(loaded, 19u) << "the loans whose config names none are not loaded";
  // Nor counted among those the progress line counts down.
  EXPECT_EQ(LoanCursor::count(db, "MEN"), loaded);
  const LoanFindings& told = loans.findings();
  EXPECT_EQ(told.loans, checked.loans);
  std::vector<std::string> want, got;
  for (const auto& l : checked.first) want.push_back(l.key + ": " + l.effect);
  for (const auto& l : told.first) got.push_back(l.key + ": " + l.effect);
  EXPECT_EQ(got, want);
  std::vector<std::string> broken;
  for (const auto& l : loans.broken().first) broken.push_back(l.key + " " + l.config);
  EXPECT_EQ(loans.broken().count, 4u);
  EXPECT_EQ(broken, (std::vector<std::string>{"M-1 GONE", "M-2 GONE", "M-3 GONE",
                                              "PR-0000000000004 GONE"}));
  // Every rule is among them.
  std::string all;
  for (const std::string& w : want) all += w + "\n";
  for (const char* key : {"PR-0000000000001: its schedule", "L-9: the balance is read as 0",
                          "L-12: no interest", "L-13: no interest", "L-15: interest is computed",
                          "L-16: no interest", "L-17: its rows are posted", "L-18: its rows",
                          "L-19: the balance is read as 0", "PR-0000000000003: its schedule"}) {
    EXPECT_NE(all.find(key), std::string::npos) << key << " in\n" << all;
  }
  EXPECT_EQ(all.find("M-"), std::string::npos) << all;
  EXPECT_EQ(checked.loans, 10u) << all;

  // And the run says so, the first three named.
  const Outcome run = tarvo({"run", book, "--period", "P1", "--dry-run", "--on-halt=continue"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_NE(run.err.find("10 loans of period P1 have a finding: " + checked.first[0].key + " (" +
                         checked.first[0].effect + "); " + checked.first[1].key + " (" +
                         checked.first[1].effect + "); " + checked.first[2].key + " (" +
                         checked.first[2].effect + "); and 7 more"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("4 loans of period P1 not called, which a writing run refuses without "
                         "--skip-broken: loan \"M-1\": configuration \"GONE\" does not exist; "
                         "loan \"M-2\": configuration \"GONE\" does not exist; loan \"M-3\": "
                         "configuration \"GONE\" does not exist; and 1 more"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace tarvo::app
