// Every command that changes the book's inputs writes its change set, and `tarvo undo` gives
// the book back as it was before, table by table; a close and a reopen are logged too, and
// put back only by each other.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/sqlite_db.h"
#include "book_content.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Runs tarvo commands on a book, then takes the change back and checks that the content is what it
// was, or that the undo is refused. The fixture supplies a book with a run over P1 and reads the
// newest change set from the log; the last two tests build their books another way. An undo works
// on the newest set still in force, so the content to compare with is taken just before the change
// under test, and the log is read before the undo adds a set of its own.
class ChangeUndo : public Cli {
 protected:
  // Two loans run in open period P1.
  std::string book(const std::string& name = "undo.db") {
    // A-1 has one schedule entry and A-2 has two, so a close finds a loan with no entry left and a
    // loan with one to come.
    const std::string b =
        test_book(name,
                  "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                  "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n",
                  {
                      {"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\nA-2,100,210\n"},
                      {"balances", "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\n"},
                      {"settings", "scope,name,value\nE2,MSP:TpCalcInt,D\n"},
                  });
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_EQ(tarvo({"run", b, "--period", "P1"}).code, 0);
    return b;
  }

  // The log runs from oldest to newest, so the last element is the latest set. An empty log gives
  // a JSON null, since back() needs at least one element.
  nlohmann::json last_set(const std::string& b) {
    const Outcome r = tarvo({"log", b, "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    const nlohmann::json sets = nlohmann::json::parse(r.out);
    return sets.empty() ? nlohmann::json() : sets.back();
  }
};

TEST_F(ChangeUndo, DeleteAndRenameAreUndoneToTheSameBook) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the command and BOOK
  };
  // Schedule rows are named by pairs of loan and seq: "A-2", "2", "A-1", "1" takes the second
  // entry of A-2 and the only one of A-1, so one set spans two loans.
  const Case cases[] = {
      {"a loan with its schedule, balances and run rows", {"delete", "loans", "A-2"}},
      {"schedule rows", {"delete", "schedule", "A-2", "2", "A-1", "1"}},
      {"a setting", {"delete", "settings", "E2", "MSP:TpCalcInt"}},
      {"a loan renamed, its run rows dropped", {"rename", "loan", "A-2", "B-2"}},
      {"an employee renamed", {"rename", "employee", "E2", "E-02"}},
      {"a concept renamed", {"rename", "concept", "C1", "C100"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new book for each case, so that no case starts from the log or rows left by another.
    const std::string b = book("undo" + std::to_string(++n) + ".db");
    const std::string before = book_content(b);
    std::vector<std::string> args = {c.args[0], b};
    // BOOK goes between the command and its operands: {"delete", "loans", "A-2"} becomes delete
    // BOOK loans A-2.
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    // Without a visible change the comparison after the undo would pass for a command that did
    // nothing. Comparing inside ASSERT_TRUE also keeps two whole books out of the failure message.
    ASSERT_TRUE(book_content(b) != before);
    EXPECT_EQ(last_set(b)["command"], c.args[0]);
    const Outcome u = tarvo({"undo", b});
    EXPECT_EQ(u.code, 0) << u.err;
    EXPECT_TRUE(book_content(b) == before) << "the book differs after the undo";
  }
}

TEST_F(ChangeUndo, CloseAndReopenAreLoggedAndPutBackOnlyByEachOther) {
  const std::string b = book();
  const Outcome c = tarvo({"close", b, "--period", "P1"});
  ASSERT_EQ(c.code, 0) << c.err;
  const nlohmann::json closed = last_set(b);
  EXPECT_EQ(closed["command"], "close");
  EXPECT_EQ(closed["summary"].get<std::string>().rfind("period \"P1\" closed: f_ult_int: ", 0), 0u)
      << closed;
  EXPECT_GT(closed["rows"].get<int>(), 0);
  // Tried while the close is still the newest set; after the reopen the same command meets the
  // reopen instead.
  expect_refused({"undo", b}, b, "a close is put back whole by its reopen (tarvo reopen ");
  ASSERT_EQ(tarvo({"reopen", b, "--period", "P1"}).code, 0);
  EXPECT_EQ(last_set(b)["command"], "reopen");
  // The reopen turns round the rows of the close, so both sets count the same number.
  EXPECT_EQ(last_set(b)["rows"], closed["rows"]);
  expect_refused({"undo", b}, b, "a reopen is put back by closing the period again");
}

// The rows a close changed are its own (close_loans, close_ledger): its change set keeps only
// the close they are read from, a few bytes whatever the number of loans, and `log -v` lists
// them from there; its reopen's, the same rows turned round.
TEST_F(ChangeUndo, ACloseKeepsNoRowsOfItsOwnInTheLogWhichListsWhatItChanged) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  ASSERT_EQ(tarvo({"reopen", b, "--period", "P1"}).code, 0);
  {
    // Opened read-only in a block of its own, so db is gone before tarvo opens the book again.
    Db db(b, SQLITE_OPEN_READONLY);
    Stmt q(db.get(),
           "SELECT command, length(changes) FROM change_sets WHERE command IN "
           "('close', 'reopen') ORDER BY id");
    int sets = 0;
    while (q.step()) {
      ++sets;
      // Even the four keys the close changed, as the log writes them, take 7 + 7 + 12 + 12 = 38
      // characters, so 16 leaves no room for rows.
      EXPECT_LE(q.integer(1), 16) << q.text(0) << ": its change set keeps the rows themselves";
    }
    // If the query found no sets, the loop would check nothing and still pass.
    EXPECT_EQ(sets, 2);
  }
  const Outcome r = tarvo({"log", b, "-v", "--format", "json"});
  ASSERT_EQ(r.code, 0) << r.err;
  struct Row {
    const char* command;
    const char* table;
    const char* key;
    const char* before;
    const char* after;
  };
  // In log order, which the comparison keeps. amortizado is the principal total through the entry
  // to charge next: A-2 moves to 100 + 100 = 200, its second entry. A-1 has no entry after its
  // total of 100, so it gets the next double above 100, which no entry reaches.
  const Row want[] = {
      {"close", "loans", R"(["A-1"])", R"({"amortizado":0.0})",
       R"({"amortizado":100.00000000000001})"},
      {"close", "loans", R"(["A-2"])", R"({"amortizado":0.0,"f_ult_int":"2025-06-01"})",
       R"({"amortizado":200.0,"f_ult_int":"2026-01-30"})"},
      {"close", "balances", R"(["A-1","C1"])", R"({"balance":900.0})", R"({"balance":800.0})"},
      {"close", "balances", R"(["A-2","C1"])", R"({"balance":1900.0})", R"({"balance":1800.0})"},
      {"reopen", "loans", R"(["A-1"])", R"({"amortizado":100.00000000000001})",
       R"({"amortizado":0.0})"},
      {"reopen", "loans", R"(["A-2"])", R"({"amortizado":200.0,"f_ult_int":"2026-01-30"})",
       R"({"amortizado":0.0,"f_ult_int":"2025-06-01"})"},
      {"reopen", "balances", R"(["A-1","C1"])", R"({"balance":800.0})", R"({"balance":900.0})"},
      {"reopen", "balances", R"(["A-2","C1"])", R"({"balance":1800.0})", R"({"balance":1900.0})"},
  };
  std::vector<std::string> got, wanted;
  for (const nlohmann::json& row : nlohmann::json::parse(r.out)) {
    // The log also lists the rows of the imports that built the book.
    if (row["command"] != "close" && row["command"] != "reopen") continue;
    got.push_back(row["command"].get<std::string>() + " " + row["table"].get<std::string>() + " " +
                  row["key"].get<std::string>() + ": " + row["before"].get<std::string>() + " -> " +
                  row["after"].get<std::string>());
  }
  for (const Row& w : want) {
    wanted.push_back(std::string(w.command) + " " + w.table + " " + w.key + ": " + w.before +
                     " -> " + w.after);
  }
  EXPECT_EQ(got, wanted);
}

TEST_F(ChangeUndo, AnInterestDateResetIsUndoneWithItsRecord) {
  const std::string b = book();
  ASSERT_EQ(tarvo({"close", b, "--period", "P1"}).code, 0);
  // Taken after the close: the undo must give back the date the close set, 2026-01-30, and leave
  // the close itself in force.
  const std::string before = book_content(b);
  // A-2's elapsed-day interest was due: the close moved its date, which the import sets back.
  const std::string csv = (dir / "reset.csv").string();
  spit(csv, "loan,f_ult_int\nA-2,2025-06-01\n");
  const Outcome i = tarvo({"import", b, "loans", csv, "--update", "--reset-interest-dates"});
  ASSERT_EQ(i.code, 0) << i.err;
  ASSERT_TRUE(book_content(b) != before);
  const Outcome u = tarvo({"undo", b});
  EXPECT_EQ(u.code, 0) << u.err;
  EXPECT_TRUE(book_content(b) == before) << "the book differs after the undo";
}

TEST_F(ChangeUndo, ARowInsertedAndChangedSinceRefusesTheUndoLeavingTheBookAsItWas) {
  struct Case {
    const char* name;
    const char* table;
    const char* csv;
    std::vector<std::string> flags;
    const char* since;  // what other means did since the import
    // The refusal up to its verb, "was" for one row and "were" for a range; the loop adds the
    // rest.
    const char* why;
  };
  // One altered row is enough to refuse the whole set: A-3 and A-1 are untouched in the first two
  // cases. A-9 is compared in tasa_int too, which the file never gave. Appending to A-1 numbers
  // the entries 2 and 3, and losing 3 is reported for the range. Entry 5 of A-2 is back under its
  // key with cuota 2.5 instead of 2, so only its values tell.
  const Case cases[] = {
      {"a new loan changed",
       "loans",
       "loan,employee,payroll_type,config\nA-3,E3,MEN,K\nA-4,E4,MEN,K\n",
       {},
       "UPDATE loans SET monto = 5 WHERE loan = 'A-4'",
       "the loans row [\"A-4\"] was"},
      {"a column the file left out",
       "loans",
       "loan,employee,payroll_type,config,monto\nA-1,E1,MEN,K,5\nA-9,E9,MEN,K,7\n",
       {"--update"},
       "UPDATE loans SET tasa_int = 1 WHERE loan = 'A-9'",
       "the loans row [\"A-9\"] was"},
      {"an entry removed",
       "schedule",
       "loan,capital,cuota\nA-1,1,2\nA-1,3,4\n",
       {"--append"},
       "DELETE FROM schedule WHERE loan = 'A-1' AND seq = 3",
       "the schedule rows [\"A-1\",2] to [\"A-1\",3] were"},
      {"an entry put back with another value",
       "schedule",
       "loan,seq,capital,cuota\nA-2,5,1,2\n",
       {},
       "DELETE FROM schedule WHERE seq = 5; INSERT INTO schedule VALUES ('A-2', 5, 1, 2.5)",
       "the schedule row [\"A-2\",5] was"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string b =
        test_book("changed" + std::to_string(++n) + ".db",
                  "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                  "A-2,E2,MEN,K,2025-06-01,2000,0,A,12,0,,0,C\n",
                  {{"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\n"}});
    const std::string csv = (dir / "new.csv").string();
    spit(csv, c.csv);
    std::vector<std::string> args = {"import", b, c.table, csv};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    ASSERT_EQ(tarvo(args).code, 0);
    {
      Db db(b, SQLITE_OPEN_READWRITE);
      // SQL run directly on the file writes no change set, so the import stays the newest one and
      // is what the undo tries.
      db.exec(c.since);
    }
    expect_refused({"undo", b}, b,
                   std::string(c.why) + " changed since by other means; nothing undone");
  }
}

// The book tests/app/books/v10-changes.db was made by the release before new rows were kept by
// their keys, from these files imported into a new book in this order: each of its change sets
// keeps every row value by value.
const std::pair<std::string, std::string> kV10Imports[] = {
    {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
    {"concept_configs", "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"},
    {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
    {"loans", "loan,employee,payroll_type,config,monto\nA-1,E1,MEN,K,1000\nA-2,E2,MEN,K,2000\n"},
    {"schedule", "loan,capital,cuota\nA-1,100,120\nA-2,100,200\nA-2,100,210\n"},
    // then, with --update:
    {"loans", "loan,employee,payroll_type,config,monto\nA-1,E1,MEN,K,1500\nA-3,E3,MEN,K,300\n"},
};

TEST_F(ChangeUndo, TheChangeSetsOfAnEarlierReleaseAreUndoneAsTheyWere) {
  const fs::path old = dir / "v10-changes.db";
  // The undos write into the book, so they work on a copy.
  fs::copy_file(fs::path(TARVO_BOOKS_DIR) / "v10-changes.db", old);
  // The same imports by this release, up to each set undone.
  using Imports = std::vector<std::pair<std::string, std::string>>;
  // The first five imports give the book as it stood before set 6, the first four as before set 5.
  const std::string up_to_schedule =
      book_of("schedule.db", Imports(std::begin(kV10Imports), std::begin(kV10Imports) + 5));
  const std::string up_to_loans =
      book_of("loans.db", Imports(std::begin(kV10Imports), std::begin(kV10Imports) + 4));
  const Outcome log = tarvo({"log", old.string(), "-v", "--format", "json"});
  ASSERT_EQ(log.code, 0) << log.err;
  const nlohmann::json rows = nlohmann::json::parse(log.out);
  // One row each for the payroll type, the configuration and the period, two loans, three entries,
  // then A-1 updated and A-3 added: 1 + 1 + 1 + 2 + 3 + 2 = 10.
  ASSERT_EQ(rows.size(), 10u);
  // The new loan of the last set, with every value it went in with.
  std::string a3;
  for (const nlohmann::json& r : rows) {
    // If no row matches, a3 stays empty and the check of its beginning fails.
    if (r["set"] == 6 && r["key"] == "[\"A-3\"]") a3 = r["after"];
  }
  EXPECT_EQ(a3.rfind("{\"loan\":\"A-3\",\"employee\":\"E3\"", 0), 0u) << log.out;
  // The order matters: the first undo takes back set 6, the second set 5, passing over the set the
  // first undo wrote.
  for (const std::string& then : {up_to_schedule, up_to_loans}) {
    const Outcome u = tarvo({"undo", old.string()});
    ASSERT_EQ(u.code, 0) << u.err;
    EXPECT_TRUE(book_content(old.string()) == book_content(then)) << u.out;
  }
}

}  // namespace
}  // namespace tarvo::app
