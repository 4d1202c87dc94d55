// Books that earlier releases wrote, as they left them (tests/app/books, whose README says which
// commit made each and how): every read-only command reads each of them and leaves its bytes
// as they were, a writing run brings each up to date, what those releases stored is shown for
// what it is and kept when a run replaces it, and commands started together on an old book
// are never refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

using json = nlohmann::json;

// Each book, with the figures of its call that its release kept beside the rows of results.
struct Earlier {
  const char* file;
  std::int64_t version;
  std::set<std::string> not_kept;  // as explain --format json names them
};
// The first release had no close: its book's 2025-12 was never run nor closed, and a writing run
// of a later period of its payroll type waits for that close. The period each book's writing
// run here is of: the earliest open one.
const char* open_period(const Earlier& b) {
  return b.version == 1 ? "2025-12" : "2026-01";
}

const Earlier kBooks[] = {
    {"v1.db", 1, {"reasons", "records", "defaults", "outcome", "balance_and_amortized", "halts"}},
    {"v2.db", 2, {"reasons", "records", "defaults", "balance_and_amortized"}},
    {"v3.db", 3, {"reasons", "records", "defaults"}},
};

std::int64_t user_version(const std::string& path) {
  Db db(path, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "PRAGMA user_version");
  q.step();
  return q.integer(0);
}

using StoredRow = std::tuple<std::string, std::string, std::string, double>;

// The rows of a query's employee, loan, concept and amount, in order.
std::vector<StoredRow> rows_of(const std::string& path, const std::string& sql) {
  Db db(path, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), sql);
  std::vector<StoredRow> out;
  while (q.step()) {
    out.emplace_back(std::string(q.text(0)), std::string(q.text(1)), std::string(q.text(2)),
                     q.real(3));
  }
  return out;
}

std::vector<StoredRow> results_of(const std::string& path, const std::string& period) {
  return rows_of(path, "SELECT employee, loan, concept, amount FROM results WHERE period = '" +
                           period + "' ORDER BY seq");
}

class EarlierBooks : public Cli {
 protected:
  // A copy of the book to work on, at name in the scratch folder.
  std::string copy_of(const Earlier& b, const std::string& name = "book.db") {
    const fs::path to = dir / name;
    fs::copy_file(fs::path(TARVO_BOOKS_DIR) / b.file, to, fs::copy_options::overwrite_existing);
    EXPECT_EQ(user_version(to.string()), b.version) << b.file;
    return to.string();
  }
};

TEST_F(EarlierBooks, EveryReadOnlyCommandReadsEachVersionAndLeavesItsBytes) {
  struct Command {
    const char* name;
    std::vector<std::string> args;  // after the book
  };
  const Command commands[] = {
      {"periods", {}},
      {"runs", {}},
      {"results", {"--period", "2026-01"}},
      {"report", {"--period", "2026-01", "--output", "-"}},
      {"explain", {"--period", "2026-01", "--all"}},
      {"run", {"--period", "2026-01", "--dry-run"}},
      {"run", {"--period", "2026-01", "--dry-run", "--jobs", "2"}},
      {"check", {}},
      {"export", {"loans"}},
      {"settings", {}},
      {"diff", {"--period", "2026-01"}},
  };
  for (const Earlier& b : kBooks) {
    const std::string book = copy_of(b);
    const std::string before = slurp(book);
    for (const Command& c : commands) {
      std::vector<std::string> args = {c.name, book};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Outcome r = tarvo(args);
      EXPECT_EQ(r.code, 0) << b.file << ", " << c.name << ": " << r.err;
      EXPECT_EQ(slurp(book), before) << b.file << ", " << c.name << " changed the book";
    }
  }
}

TEST_F(EarlierBooks, AWritingRunOnSeveralThreadsBringsEachUpToDate) {
  for (const Earlier& b : kBooks) {
    const std::string one = copy_of(b, "one.db"), two = copy_of(b, "two.db");
    const std::string period = open_period(b);
    const Outcome r1 = tarvo({"run", one, "--period", period, "--format", "json"});
    const Outcome r2 = tarvo({"run", two, "--period", period, "--format", "json", "--jobs", "2"});
    ASSERT_EQ(r2.code, 0) << b.file << ": " << r2.err;
    EXPECT_EQ(r2.out, r1.out) << b.file;
    EXPECT_EQ(user_version(two), kSchemaVersion) << b.file;
    const Outcome again = tarvo({"results", two, "--period", period, "--format", "json"});
    EXPECT_EQ(again.out, r1.out) << b.file << ": " << again.err;
  }
}

TEST_F(EarlierBooks, ResultsAndExplainShowWhatTheEarlierReleaseStored) {
  for (const Earlier& b : kBooks) {
    const std::string book = copy_of(b);
    const std::vector<StoredRow> stored = results_of(book, "2026-01");
    ASSERT_FALSE(stored.empty()) << b.file;

    const Outcome shown = tarvo({"results", book, "--period", "2026-01", "--format", "json"});
    ASSERT_EQ(shown.code, 0) << b.file << ": " << shown.err;
    EXPECT_NE(shown.err.find("by an earlier release, which kept no reasons"), std::string::npos)
        << b.file << ": " << shown.err;
    const json j = json::parse(shown.out);
    ASSERT_EQ(j["rows"].size(), stored.size()) << b.file;
    // What the release did not keep is not made up: no reasons, and no loan count from the
    // first release.
    EXPECT_TRUE(j["summary"]["loans_without_rows"].is_null()) << b.file;
    EXPECT_EQ(j["loans"].is_null(), b.version == 1) << b.file << ": " << j["loans"];

    const Outcome e = tarvo({"explain", book, "--period", "2026-01", "--all", "--format", "json"});
    ASSERT_EQ(e.code, 0) << b.file << ": " << e.err;
    std::vector<StoredRow> explained;
    for (const json& loan : json::parse(e.out)) {
      EXPECT_TRUE(loan["earlier_release"].get<bool>()) << b.file;
      EXPECT_EQ(loan["not_kept"].get<std::set<std::string>>(), b.not_kept)
          << b.file << " " << loan["loan"];
      for (const json& row : loan["rows"]) {
        explained.emplace_back(loan["employee"], loan["loan"], row["concept"], row["amount"]);
      }
    }
    // Every row, each under its loan; the run posts a loan's rows together, in key order.
    EXPECT_EQ(explained, stored) << b.file;
    const Outcome text = tarvo({"explain", book, "--period", "2026-01", "--loan", "PR-0006"});
    EXPECT_EQ(text.code, 0) << b.file << ": " << text.err;
    EXPECT_NE(text.out.find("  not kept by that release:\n    the reason of each concept"),
              std::string::npos)
        << b.file << ": " << text.out;
  }
}

// The first release kept only the rows of each period's last run. A run of such a book replaces
// them like any other run's: they are kept in replaced_results under a run of their own, and
// diff compares the run with them.
TEST_F(EarlierBooks, TheFirstRunOfAFirstReleaseBookKeepsTheRowsItReplaces) {
  const std::string book = copy_of(kBooks[0]);
  const std::vector<StoredRow> stored = results_of(book, "2026-01");
  // Its 2025-12, never run, is run and closed first (run 1): 2026-01 reckons from that close.
  for (const char* command : {"run", "close"})
    ASSERT_EQ(tarvo({command, book, "--period", "2025-12"}).code, 0) << command;
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01", "--format", "csv"}).code, 0);
  EXPECT_EQ(rows_of(book,
                    "SELECT x.employee, x.loan, x.concept, x.amount FROM replaced_results x "
                    "JOIN runs r ON r.id = x.run WHERE r.period = '2026-01' ORDER BY x.seq"),
            stored);

  const json runs =
      json::parse(tarvo({"runs", book, "--period", "2026-01", "--format", "json"}).out);
  ASSERT_EQ(runs.size(), 2u) << runs;
  EXPECT_TRUE(runs[0]["run_at"].is_null()) << runs;
  EXPECT_EQ(runs[0]["replaced_by"], runs[1]["run"]) << runs;
  EXPECT_EQ(runs[0]["rows"], stored.size());

  const json d = json::parse(tarvo({"diff", book, "--period", "2026-01", "--format", "json"}).out);
  EXPECT_EQ(d["replaced"], runs[0]["run"]) << d;
  EXPECT_EQ(d["unchanged"].get<std::size_t>() + d["changes"].size(), stored.size()) << d;
  const Outcome text = tarvo({"diff", book, "--period", "2026-01"});
  EXPECT_NE(text.out.find("against run 2 (an earlier release)"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("nothing was replaced"), std::string::npos) << text.out;
}

// A book of schema 8 (2026-01 run and closed, 2026-02 run) retires a loan: a refused
// retirement leaves it as it was, of its version, and one that goes brings it up to date, the
// loan's closed results kept and its run of 2026-02 dropped.
TEST_F(EarlierBooks, ALoanOfAnEarlierBookIsRetired) {
  const Earlier v8{"v8.db", 8, {}};
  const std::string book = copy_of(v8);
  const std::string loan = "L000000001";
  const std::vector<StoredRow> closed = results_of(book, "2026-01");
  expect_refused({"delete", book, "loans", loan, "--retire-from", "2026-01"}, book,
                 "period \"2026-01\" is closed and holds its results");
  EXPECT_EQ(user_version(book), 8);
  const Outcome r = tarvo({"delete", book, "loans", loan, "--retire-from", "2026-02"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.rfind("retired 1 loan from period \"2026-02\" on, dropping its rows", 0), 0u)
      << r.out;
  EXPECT_EQ(user_version(book), kSchemaVersion);
  EXPECT_EQ(results_of(book, "2026-01"), closed);
  EXPECT_TRUE(rows_of(book,
                      "SELECT employee, loan, concept, amount FROM results WHERE "
                      "period = '2026-02' AND loan = '" +
                          loan + "'")
                  .empty());
  const Outcome run = tarvo({"run", book, "--period", "2026-02", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.out.find(loan), std::string::npos) << run.out;
}

// The rows of a query, each value quoted as SQL writes it (its type shows), one line a row:
// through tarvo's own read-only connection (read_book), or as the file holds them.
std::string quoted_rows(const std::string& path, const std::string& sql, bool read_book) {
  Result<Db> opened = read_book ? open_book(path, false) : Db(path, SQLITE_OPEN_READONLY);
  if (!opened) return "cannot open: " + opened.failure().message;
  Stmt q(opened->get(), sql);
  std::string out;
  while (q.step()) {
    for (int i = 0; i < sqlite3_column_count(q.get()); ++i) {
      out += (i ? "|" : "") + std::string(q.text(i));
    }
    out += "\n";
  }
  return out;
}

// What a close of an earlier release changed in each loan reads the same through tarvo, the
// book read as it is and once upgraded, and the close's reopen puts back exactly that.
TEST_F(EarlierBooks, AClosesRowsReadTheSameAndAreReopenedOnceUpgraded) {
  const Earlier v10{"v10.db", 10, {}};
  const std::string book = copy_of(v10);
  const std::string dates =
      "SELECT quote(close), quote(loan), quote(f_ult_int_before), quote(f_ult_int_after) "
      "FROM close_loans ORDER BY close, loan";
  const std::string ledger =
      "SELECT quote(close), quote(loan), quote(rule), quote(concept), quote(balance_before), "
      "quote(balance_after), quote(amortizado_before), quote(amortizado_after), quote(entry), "
      "quote(next_entry), quote(passed), quote(settled) FROM close_ledger ORDER BY close, loan";
  const std::string kept_dates = quoted_rows(book, dates, false);
  const std::string kept_ledger = quoted_rows(book, ledger, false);
  ASSERT_NE(kept_dates, "");
  ASSERT_NE(kept_ledger, "");
  const std::vector<std::string> statement = {"statement", book,      "--loan",   "L000000000",
                                              "--to",      "2026-02", "--format", "json"};
  const Outcome read = tarvo(statement);
  ASSERT_EQ(read.code, 0) << read.err;
  EXPECT_EQ(quoted_rows(book, dates, true), kept_dates);
  EXPECT_EQ(quoted_rows(book, ledger, true), kept_ledger);
  EXPECT_EQ(user_version(book), 10);

  spit(dir / "p.csv", "id,payroll_type,first_day,last_day\n2026-03,MEN,2026-03-01,2026-03-31\n");
  ASSERT_EQ(tarvo({"import", book, "periods", (dir / "p.csv").string()}).code, 0);
  EXPECT_EQ(user_version(book), kSchemaVersion);
  EXPECT_EQ(quoted_rows(book, dates, true), kept_dates);
  EXPECT_EQ(quoted_rows(book, ledger, true), kept_ledger);
  const Outcome upgraded = tarvo(statement);
  EXPECT_EQ(upgraded.out, read.out);

  const Outcome reopen = tarvo({"reopen", book, "--period", "2026-01"});
  ASSERT_EQ(reopen.code, 0) << reopen.err;
  EXPECT_EQ(quoted_rows(book,
                        "SELECT count(*) FROM close_loans c JOIN loans l ON l.loan = c.loan "
                        "WHERE l.f_ult_int IS NOT c.f_ult_int_before",
                        true),
            "0\n");
  EXPECT_EQ(quoted_rows(book,
                        "SELECT count(*) FROM close_ledger g JOIN loans l ON l.loan = g.loan "
                        "JOIN balances b ON b.loan = g.loan AND b.concept = g.concept "
                        "WHERE l.amortizado IS NOT g.amortizado_before "
                        "OR b.balance IS NOT g.balance_before",
                        true),
            "0\n");
}

// Two commands started together on an old book: the one that writes brings it up to date,
// and the other reads it before or after that, as one book either way, never as neither.
TEST_F(EarlierBooks, CommandsStartedTogetherOnAnOldBookAreNeverRefused) {
  spit(dir / "types.csv", "id\nSEM\n");
  const std::vector<std::vector<std::string>> others = {
      {"periods", "BOOK"},
      {"report", "BOOK", "--period", "2026-01", "--output", "-"},
      {"import", "BOOK", "payroll_types", (dir / "types.csv").string(), "--update"},
      {"run", "BOOK", "--period", "2026-01", "--dry-run"},
  };
  int refused = 0;
  for (int i = 0; i < 32; ++i) {
    const Earlier& b = kBooks[static_cast<std::size_t>(i) % 2];  // versions 1 and 2
    const std::string book = copy_of(b, "pair" + std::to_string(i) + ".db");
    std::string other = sh_quote(TARVO_BIN);
    for (const std::string& a : others[static_cast<std::size_t>(i / 2) % others.size()])
      other += " " + sh_quote(a == "BOOK" ? book : a);
    const std::string run = sh_quote(TARVO_BIN) + " run " + sh_quote(book) + " --period " +
                            open_period(b) + " --format csv --on-halt continue";
    const std::string p = (dir / ("pair" + std::to_string(i))).string();
    // Both started at once by one shell, each with its streams and exit code in files.
    const std::string cmd = "(" + run + " >/dev/null 2>" + sh_quote(p + ".e1") + "; echo $? >" +
                            sh_quote(p + ".c1") + ") & (" + other + " >/dev/null 2>" +
                            sh_quote(p + ".e2") + "; echo $? >" + sh_quote(p + ".c2") + ") & wait";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* n : {"1", "2"}) {
      const std::string err = slurp(p + ".e" + n), code = slurp(p + ".c" + n);
      EXPECT_EQ(code, "0\n") << b.file << " pair " << i << " command " << n << ": " << err;
      if (err.find("not a tarvo book") != std::string::npos) ++refused;
    }
    EXPECT_EQ(user_version(book), kSchemaVersion) << b.file << " pair " << i;
  }
  EXPECT_EQ(refused, 0);
}

}  // namespace
}  // namespace tarvo::app
