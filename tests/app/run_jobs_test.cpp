// A run on several threads writes, asks and stores exactly what a run on one thread does: the
// same bytes on standard output and standard error, the same exit, the same book afterwards
// (every table's rows, value for value and type for type, with the run stamped at the same
// time; not the file's bytes), over a generated book whose loans are of every kind, with
// halts, settings absent from the book and employees out of loan order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"
#include "book_checksum.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

// What a book holds: every table's rows, value for value and type for type (the fingerprint
// of tests/reliability/book_checksum.h), its schema and its version. Not its bytes: a run on
// several threads fills the file's pages in another order.
std::string contents(const std::string& path) {
  std::string error;
  std::string out = tarvo::testing::book_checksum(path, &error);
  EXPECT_EQ(error, "") << path;
  Db db(path, SQLITE_OPEN_READONLY);
  Stmt schema(db.get(), "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
  while (schema.step()) {
    out += "\n" + std::string(schema.text(0)) + " " + std::string(schema.text(1)) + ": " +
           std::string(schema.text(2));
  }
  for (const char* pragma : {"PRAGMA user_version", "PRAGMA application_id"}) {
    Stmt p(db.get(), pragma);
    p.step();
    out += "\n" + std::string(pragma) + " " + std::to_string(p.integer(0));
  }
  return out;
}

class RunJobs : public StampedCli {
 protected:
  // 6,000 generated loans: ranges of 1,024 loans, so that each of 4 threads calls more than
  // one, and 2 threads have more ranges than they may hold at once. Interest not due halts
  // (MSPDEBUGINT S); the book's MSP:TpCalcInt is absent, so the run asks for it and a writing
  // run records it; some employees' settings come out of the loans' order; loans spread over
  // the ranges have findings (an interest mode in lower case, a balance only under another
  // concept), which the run tells after its last loan.
  std::string generated_book(const std::string& name) {
    const std::string book = (dir / name).string();
    const Outcome g = tarvo({"gen", book, "--loans", "6000", "--entries", "12", "--seed", "7"});
    EXPECT_EQ(g.code, 0) << g.err;
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(
        "UPDATE settings SET value = 'S' WHERE scope = '' AND name = 'MSPDEBUGINT';"
        "DELETE FROM settings WHERE scope = '' AND name = 'MSP:TpCalcInt';"
        "UPDATE loans SET employee = (SELECT min(scope) FROM settings WHERE scope <> '') "
        "WHERE CAST(substr(loan, 2) AS INTEGER) % 97 = 50;"
        "UPDATE loans SET tp_int = lower(tp_int) WHERE CAST(substr(loan, 2) AS INTEGER) % 701 = 3;"
        "UPDATE balances SET concept = concept || 'X' "
        "WHERE CAST(substr(loan, 2) AS INTEGER) % 1301 = 11;");
    return book;
  }
};

struct Case {
  const char* name;
  std::vector<std::string> args;  // after BOOK --period 2026-01
  std::string in;                 // the answers at the halts
};

// n answers "go on", then "end": about 40 halts come in each range of 1,024 loans.
std::string go_on_then_end(std::size_t n) {
  std::string in;
  for (std::size_t i = 0; i < n; ++i) in += "g\n";
  return in + "e\n";
}

TEST_F(RunJobs, FourThreadsGiveTheBytesOfOne) {
  const Case cases[] = {
      {"csv, dry", {"--format", "csv", "--dry-run", "--on-halt", "continue"}, ""},
      {"json, dry", {"--format", "json", "--dry-run", "--on-halt", "continue"}, ""},
      {"table, dry", {"--dry-run", "--on-halt", "continue"}, ""},
      {"csv, written", {"--format", "csv", "--on-halt", "continue"}, ""},
      {"table, written, quiet", {"-q", "--on-halt", "continue"}, ""},
      {"stopped at the first halt", {"--format", "csv", "--on-halt", "stop"}, ""},
      {"asked, gone on twice, then ended", {"--format", "csv", "--on-halt", "ask"}, "g\ng\ne\n"},
      {"asked, gone on at all the rest", {"--format", "json", "--on-halt", "ask"}, "g\na\n"},
      {"table, asked, ended in a later range", {"--on-halt", "ask"}, go_on_then_end(150)},
      {"table, asked, ended within the first range", {"--on-halt", "ask"}, go_on_then_end(3)},
      {"json, asked, ended in a later range",
       {"--format", "json", "--on-halt", "ask"},
       go_on_then_end(100)},
      {"json, dry, stopped", {"--format", "json", "--dry-run", "--on-halt", "stop"}, ""},
  };
  const std::string base = generated_book("base.db");
  const std::string before = slurp(base);
  for (const Case& c : cases) {
    std::vector<Outcome> outcomes;
    std::vector<std::string> books;
    for (const char* jobs : {"1", "4", "2"}) {
      const std::string book = (dir / (std::string("jobs-") + jobs + ".db")).string();
      spit(book, before);
      std::vector<std::string> args = {"run", book, "--period", "2026-01", "--jobs", jobs};
      args.insert(args.end(), c.args.begin(), c.args.end());
      outcomes.push_back(tarvo(args, c.in));
      books.push_back(contents(book));
      // The messages name the book: the same name for both.
      const std::string shown = (dir / "jobs-1.db").string();
      std::string& err = outcomes.back().err;
      for (std::size_t at = 0; (at = err.find(book, at)) != std::string::npos;) {
        err.replace(at, book.size(), shown);
        at += shown.size();
      }
    }
    for (std::size_t j = 1; j < outcomes.size(); ++j) {
      const std::string name = c.name + std::string(", jobs ") + (j == 1 ? "4" : "2");
      EXPECT_EQ(outcomes[0].code, outcomes[j].code) << name << ": " << outcomes[j].err;
      EXPECT_TRUE(outcomes[0].out == outcomes[j].out) << name << ": the output differs";
      EXPECT_EQ(outcomes[0].err, outcomes[j].err) << name;
      EXPECT_TRUE(books[0] == books[j]) << name << ": the stored results differ";
    }
    if (outcomes[0].code == 0) {
      EXPECT_NE(outcomes[0].err.find(" have a finding: "), std::string::npos) << c.name;
    }
    const bool quiet = c.args.front() == "-q";  // halts gone on past are not shown
    EXPECT_EQ(outcomes[0].err.find("tarvo: halt: ") != std::string::npos, !quiet) << c.name;
  }
}

// A stopped run posts nothing, and writes none of the CSV or JSON rows of the loans before
// the stop, which a script would take for the period's.
TEST_F(RunJobs, AStoppedRunWritesNothing) {
  const std::string book = generated_book("stop.db");
  const std::string before = slurp(book);
  for (const char* format : {"csv", "json"}) {
    for (const char* jobs : {"1", "4"}) {
      const std::string name = std::string(format) + ", " + jobs + " jobs";
      const Outcome r = tarvo({"run", book, "--period", "2026-01", "--jobs", jobs, "--format",
                               format, "--on-halt", "ask"},
                              "g\ne\n");
      EXPECT_EQ(r.code, 3) << name << ": " << r.err;
      EXPECT_EQ(r.out, "") << name;
      EXPECT_TRUE(slurp(book) == before) << name << ": the book changed";
    }
  }
}

// A run on several threads keeps what it stores aside until its readers are gone and then
// does in the book what a run on one thread does as it goes: a second run of the period must
// keep the first one's rows as replaced, mark it, and replace its results, outcomes, traces and
// write-backs, with the same rows in the same order as on one thread.
TEST_F(RunJobs, ARerunOnFourThreadsReplacesAsOneDoes) {
  const std::string base = generated_book("rerun.db");
  const std::string before = slurp(base);
  std::vector<std::string> books;
  for (const char* jobs : {"1", "4"}) {
    const std::string book = (dir / (std::string("rerun-") + jobs + ".db")).string();
    spit(book, before);
    for (const char* first : {"1", jobs}) {
      // Between the runs the ledger moves, so that the second run's rows differ.
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(
          "UPDATE balances SET balance = balance / 2 WHERE CAST(substr(loan, 2) AS INTEGER) % 3 = "
          "0");
      const Outcome r = tarvo({"run", book, "--period", "2026-01", "--jobs", first, "--format",
                               "csv", "--on-halt", "continue"});
      EXPECT_EQ(r.code, 0) << jobs << ": " << r.err;
    }
    books.push_back(contents(book));
  }
  // The first run's rows are kept.
  EXPECT_EQ(books[0].find("replaced_results 0 "), std::string::npos) << books[0];
  EXPECT_TRUE(books[0] == books[1]) << "the books differ after a rerun on 4 threads";
}

}  // namespace
}  // namespace tarvo::app
