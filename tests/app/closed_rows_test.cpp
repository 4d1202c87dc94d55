// What a close owns stays as the close left it. A loan's last interest date (f_ult_int) is the
// close's to move: an import that would put it back before where the close in force left it,
// or clear it, charges the closed month's days again, and is refused unless asked for (and
// then recorded). A closed period's row is frozen like its results. `tarvo check` points at a
// loan whose date lies before its close's, however it came there.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/book/sqlite_db.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

class ClosedRows : public StampedCli {
 protected:
  // The demo book (2025-12 closed, 2026-01 run), its loans exported to before.csv, then
  // 2026-01 closed: PR-0005, PR-0007 and PR-0008 carry their last interest date to 2026-01-30.
  std::string closed_demo() {
    const std::string book = demo_book();
    const Outcome exported =
        tarvo({"export", book, "loans", "--output", (dir / "before.csv").string()});
    EXPECT_EQ(exported.code, 0) << exported.err;
    const Outcome closed = tarvo({"close", book, "--period", "2026-01"});
    EXPECT_EQ(closed.code, 0) << closed.err;
    return book;
  }

  // The interest February would charge PR-0005 (concept C101), from a dry run.
  std::string february_interest(const std::string& book) {
    const Outcome r = tarvo({"run", book, "--period", "2026-02", "--dry-run", "--format", "csv"});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string row = "2026-02,E-05,PR-0005,C101,";
    const std::size_t at = r.out.find(row);
    if (at == std::string::npos) return "none";
    return r.out.substr(at + row.size(), r.out.find('\n', at) - at - row.size());
  }

  // Imports csv (the export from before the close when it is "BEFORE") into table.
  Outcome import(const std::string& book, const std::string& table, const std::string& csv,
                 std::vector<std::string> more = {"--update"}) {
    std::string file = (dir / "before.csv").string();
    if (csv != "BEFORE") {
      file = (dir / "in.csv").string();
      spit(file, csv);
    }
    std::vector<std::string> args = {"import", book, table, file};
    args.insert(args.end(), more.begin(), more.end());
    return tarvo(args);
  }
};

TEST_F(ClosedRows, AnImportCannotChangeWhatACloseOwns) {
  const std::string book = closed_demo();
  EXPECT_EQ(february_interest(book), "143");
  struct Case {
    const char* name;
    const char* table;
    const char* csv;  // "BEFORE": the loans exported before the close
    const char* message;
  };
  const Case cases[] = {
      {"the loans as they were before the close", "loans", "BEFORE",
       "before.csv:6:11: f_ult_int: 2025-12-30 is before 2026-01-30, where the close of period "
       "\"2026-01\" left loan \"PR-0005\""},
      {"every loan it moved is named", "loans", "BEFORE", "left loan \"PR-0008\""},
      {"an empty last interest date", "loans", "loan,f_ult_int\nPR-0005,\n",
       "in.csv:2:2: f_ult_int: empty, which clears the last interest date 2026-01-30 where the "
       "close of period \"2026-01\" left loan \"PR-0005\""},
      {"a date of the month before", "loans", "loan,f_ult_int\nPR-0007,2025-12-31\n",
       "in.csv:2:2: f_ult_int: 2025-12-31 is before 2026-01-30"},
      {"a closed period's last day", "periods", "id,last_day\n2025-12,2025-12-30\n",
       "in.csv:2: period \"2025-12\" is closed: its row is frozen like its results; reopen it "
       "first"},
      {"a closed period's payroll type", "periods", "id,payroll_type\n2026-01,QUI\n",
       "in.csv:2: period \"2026-01\" is closed"},
      {"a closed period's first day beside an open period's", "periods",
       "id,first_day\n2026-02,2026-02-02\n2025-12,2025-11-30\n",
       "in.csv:3: period \"2025-12\" is closed"},
      // The close posted the loan ledger: the figures before it charge the paid entry again.
      {"amortizado before the close, which left the loan a hair past its last entry", "loans",
       "loan,amortizado\nPR-0001,4000\n",
       "in.csv:2:2: amortizado: 4000 is what loan \"PR-0001\" had before the close of period "
       "\"2026-01\" posted its ledger (4000.0000000000005 after), as in a file exported before "
       "the close: the next run would charge the paid entry again (reopen the period, or import "
       "with --force to put it back)"},
      {"every loan put back is named", "loans", "loan,amortizado\nPR-0001,4000\nPR-0002,1000\n",
       "in.csv:3:2: amortizado: 1000 is what loan \"PR-0002\" had"},
      {"a balance before the close, to the cent", "balances",
       "loan,concept,balance\nPR-0002,C200,4500.001\n",
       "in.csv:2:3: balance: 4500.001 is what loan \"PR-0002\" had before the close of period "
       "\"2026-01\" posted its ledger (4000 after)"},
  };
  for (const Case& c : cases) {
    const std::string before = slurp(book);
    const Outcome r = import(book, c.table, c.csv);
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(slurp(book) == before) << c.name << ": the book changed";
  }
  EXPECT_EQ(february_interest(book), "143");
}

TEST_F(ClosedRows, WhatLeavesTheCloseAloneIsImported) {
  const std::string book = closed_demo();
  struct Case {
    const char* name;
    const char* table;
    const char* csv;
    const char* out;
  };
  const Case cases[] = {
      {"a closed period's row unchanged, an open period's changed", "periods",
       "id,payroll_type,first_day,last_day\n2025-12,MEN,2025-12-01,2025-12-31\n"
       "2026-02,MEN,2026-02-01,2026-02-27\n",
       "0 inserted, 1 updated, 1 unchanged in periods\n"},
      {"an open period's first day alone", "periods", "id,first_day\n2026-02,2026-02-02\n",
       "0 inserted, 1 updated, 0 unchanged in periods\n"},
      {"the close's date kept, the loan's principal changed", "loans",
       "loan,f_ult_int,amortizado\nPR-0005,2026-01-30,6500\n",
       "0 inserted, 1 updated, 0 unchanged in loans\n"},
      {"a date after the close's", "loans", "loan,f_ult_int\nPR-0005,2026-02-01\n",
       "0 inserted, 1 updated, 0 unchanged in loans\n"},
      {"a balance the close lowered, corrected to another figure", "balances",
       "loan,concept,balance\nPR-0002,C200,3999.5\n",
       "0 inserted, 1 updated, 0 unchanged in balances\n"},
      {"a balance of a concept the close did not post", "balances",
       "loan,concept,balance\nPR-0002,C201,4500\n",
       "1 inserted, 0 updated, 0 unchanged in balances\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = import(book, c.table, c.csv);
    EXPECT_EQ(r.code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
  EXPECT_EQ(query(book, "SELECT last_day FROM periods WHERE id = '2026-02'"), "2026-02-27\n");
  EXPECT_EQ(query(book, "SELECT f_ult_int, amortizado FROM loans WHERE loan = 'PR-0005'"),
            "2026-02-01|6500.0\n");
}

// With --force the figures from before the close are put back, as asked: the next run charges
// the paid entry again.
TEST_F(ClosedRows, ForcePutsTheLedgerBack) {
  const std::string book = closed_demo();
  // Replaced, the loan's balances from before the close are refused too.
  const Outcome replaced =
      import(book, "balances", "loan,concept,balance\nPR-0002,C200,4500\n", {"--replace"});
  EXPECT_EQ(replaced.code, 2);
  EXPECT_NE(replaced.err.find("in.csv:2:3: balance: 4500 is what loan \"PR-0002\" had before"),
            std::string::npos)
      << replaced.err;
  const Outcome r = import(book, "balances", "loan,concept,balance\nPR-0002,C200,4500\n",
                           {"--update", "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "0 inserted, 1 updated, 0 unchanged in balances\n");
  EXPECT_EQ(query(book, "SELECT balance FROM balances WHERE loan = 'PR-0002' AND concept = 'C200'"),
            "4500.0\n");
}

// Asked for, the dates are set back and the book keeps what was done: each loan, the close
// whose date it undid, both dates and the file.
TEST_F(ClosedRows, ResetInterestDatesSetsThemBackAndRecordsIt) {
  const std::string book = closed_demo();
  const Outcome wrong = import(book, "periods", "id,last_day\n2026-02,2026-02-27\n",
                               {"--update", "--reset-interest-dates"});
  EXPECT_EQ(wrong.code, 2);
  EXPECT_NE(wrong.err.find("--reset-interest-dates is for the loans table"), std::string::npos)
      << wrong.err;
  // The file from before the close also puts back the amortizado the close posted: --force.
  const Outcome r =
      import(book, "loans", "BEFORE", {"--update", "--reset-interest-dates", "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "0 inserted, 9 updated, 4 unchanged in loans; f_ult_int set back before its close "
            "for 3 loans (recorded in interest_resets)\n");
  EXPECT_EQ(query(book,
                  "SELECT loan, seq, c.period, reset_at, f_ult_int_before, f_ult_int_after, "
                  "substr(file, -10) FROM interest_resets r JOIN closes c ON c.id = r.close "
                  "ORDER BY loan"),
            "PR-0005|1|2026-01|2026-01-01T00:00:00Z|2026-01-30|2025-12-30|before.csv\n"
            "PR-0007|1|2026-01|2026-01-01T00:00:00Z|2026-01-30|2025-12-30|before.csv\n"
            "PR-0008|1|2026-01|2026-01-01T00:00:00Z|2026-01-30|2025-12-31|before.csv\n");
  // February charges the days since the date asked for, and check knows why.
  EXPECT_EQ(february_interest(book), "296");
  EXPECT_EQ(tarvo({"check", book}).code, 0);
  // Cleared, on request too; the loan's second reset under the same close.
  const Outcome cleared =
      import(book, "loans", "loan,f_ult_int\nPR-0005,\n", {"--update", "--reset-interest-dates"});
  ASSERT_EQ(cleared.code, 0) << cleared.err;
  EXPECT_EQ(query(book,
                  "SELECT seq, f_ult_int_before, f_ult_int_after FROM interest_resets "
                  "WHERE loan = 'PR-0005' ORDER BY seq"),
            "1|2026-01-30|2025-12-30\n2|2025-12-30|NULL\n");
  EXPECT_EQ(february_interest(book), "2086");
}

// However a loan's last interest date came to lie before where the close in force left it (a
// hand edit here), `check` says so; a loan that no close moved is not its business.
TEST_F(ClosedRows, CheckFlagsALastInterestDateBeforeItsClose) {
  const std::string book = closed_demo();
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(
        "UPDATE loans SET f_ult_int = '2025-12-30' WHERE loan = 'PR-0005'; "
        "UPDATE loans SET f_ult_int = NULL WHERE loan = 'PR-0007'; "
        "UPDATE loans SET f_ult_int = '2025-01-01' WHERE loan = 'PR-0006'");
  }
  const Outcome r = tarvo({"check", book, "--format", "json"});
  EXPECT_EQ(r.code, 2) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  std::vector<std::string> flagged;
  for (const auto& f : j["findings"]) {
    if (f["kind"] == "f-ult-int-before-close") flagged.push_back(f["key"]);
  }
  EXPECT_EQ(flagged, (std::vector<std::string>{"PR-0005", "PR-0007"})) << r.out;
  const Outcome text = tarvo({"check", book});
  EXPECT_NE(text.out.find("f_ult_int 2025-12-30 is before 2026-01-30, where the close of "
                          "period \"2026-01\" left it"),
            std::string::npos)
      << text.out;
}

}  // namespace
}  // namespace tarvo::app
