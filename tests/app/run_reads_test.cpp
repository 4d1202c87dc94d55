// What a run reads of the book: the loans of the period's payroll type in key order, each with
// its own schedule entries, whatever else the book holds between them. A book whose loans of
// two payroll types interleave by key, with a loan whose config names no configuration and
// schedule entries of no loan, must give each period the same output as a book that holds
// only that period's loans. And the loan cursor that walks the entries and the balances
// alongside the loans gives each loan its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
#include "app/book/retire_loans.h"
#include "app/book/sqlite_db.h"
#include "app/run/loan_cursor.h"
#include "cli_fixture.h"
#include "standin/thread_host.h"

namespace tarvo::app {
namespace {

const char* kLoanHeader =
    "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
    "f_ult_int,tasa_adic,base_int\n";

// Into a book, by other means than import: a loan whose config names no configuration, with
// entries, between A-3 and A-4, and entries of no loan at all before the first, between A-5 and
// A-6, and after the last.
void add_strays(const std::string& mixed) {
  Db db(mixed, SQLITE_OPEN_READWRITE);
  db.exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO loans (loan, employee, payroll_type, config) "
      "VALUES ('A-35', 'E9', 'MEN', 'GONE');"
      "INSERT INTO schedule VALUES ('A-35', 1, 10, 20), ('A-0', 1, 10, 20),"
      " ('A-55', 1, 10, 20), ('B-1', 1, 10, 20);");
}

// A copy of the book at `book` with only one payroll type's loans and their rows.
std::string only(const std::string& mixed, const std::string& book, const char* type) {
  fs::copy_file(mixed, book, fs::copy_options::overwrite_existing);
  Db db(book, SQLITE_OPEN_READWRITE);
  db.exec(("PRAGMA foreign_keys = OFF;"
           "DELETE FROM loans WHERE payroll_type <> '" +
           std::string(type) +
           "' OR config = 'GONE';"
           "DELETE FROM schedule WHERE loan NOT IN (SELECT loan FROM loans);"
           "DELETE FROM balances WHERE loan NOT IN (SELECT loan FROM loans);")
              .c_str());
  return book;
}

TEST_F(Cli, EachPeriodReadsOnlyItsOwnLoansAndTheirEntries) {
  const std::string mixed =
      book_of("mixed.db",
              {
                  {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\nQUI,1,1,15\n"},
                  {"concept_configs",
                   "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"},
                  {"periods",
                   "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"
                   "Q1,QUI,2026-01-01,2026-01-15\n"},
                  {"loans", std::string(kLoanHeader) +
                                "A-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                                "A-2,E2,QUI,K,2025-11-01,2000,100,V,12,0,,0,C\n"
                                "A-3,E3,MEN,K,2025-06-01,3000,150,V,12,30,2026-01-20,1,J\n"
                                "A-4,E4,QUI,K,2025-06-01,4000,0,A,10,0,,1,C\n"
                                "A-5,E5,MEN,K,2025-06-01,5000,0,A,10,0,,1,J\n"  // no entries
                                "A-6,E6,MEN,K,2025-03-01,6000,300,A,9,0,,0,J\n"},
                  {"schedule",
                   "loan,capital,cuota\nA-1,100,120\nA-1,100,118\nA-2,100,200\nA-2,100,210\n"
                   "A-3,50,60\nA-3,100,111\nA-3,100,105\nA-4,400,420\nA-6,100,130\nA-6,200,215\n"
                   "A-6,100,104\n"},
                  {"balances",
                   "loan,concept,balance\nA-1,C1,900\nA-2,C1,1900\nA-3,C1,2900\nA-4,C1,3900\n"
                   "A-5,C1,4900\nA-6,C1,5900\n"},
              });
  add_strays(mixed);
  const struct {
    const char* period;
    const char* type;
  } periods[] = {{"P1", "MEN"}, {"Q1", "QUI"}};
  for (const auto& p : periods) {
    const std::string alone = only(mixed, (dir / (std::string(p.type) + ".db")).string(), p.type);
    for (const char* format : {"csv", "json"}) {
      SCOPED_TRACE(std::string(p.period) + " " + format);
      const std::vector<std::string> args = {"--period", p.period,    "--format",
                                             format,     "--dry-run", "--on-halt=continue"};
      std::vector<std::string> on_mixed = {"run", mixed}, on_alone = {"run", alone};
      on_mixed.insert(on_mixed.end(), args.begin(), args.end());
      on_alone.insert(on_alone.end(), args.begin(), args.end());
      const Outcome a = tarvo(on_mixed), b = tarvo(on_alone);
      ASSERT_EQ(a.code, 0) << a.err;
      ASSERT_EQ(b.code, 0) << b.err;
      EXPECT_FALSE(b.out.empty());
      // The loan whose config names none is not called, and named as skipped.
      const bool skips = std::string(p.type) == "MEN";
      EXPECT_EQ(a.err.find("warning: 1 loan of period P1 not called") != std::string::npos, skips)
          << a.err;
      if (std::string(format) == "json") {
        json ja = json::parse(a.out);
        const json skipped = ja["summary"].value("skipped", json());
        EXPECT_EQ(skipped,
                  skips ? json::parse(R"({"count":1,"loans":[{"loan":"A-35","config":"GONE"}]})")
                        : json())
            << a.out;
        ja["summary"].erase("skipped");
        EXPECT_EQ(ja, json::parse(b.out));
      } else {
        EXPECT_EQ(a.out, b.out);
      }
    }
  }
}

// A book of loans, entries and balances written by other means than import, where walking
// the schedule and the balances alongside the loans could take one loan's rows for another's.
Db walked_book() {
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  init_schema(db);
  db.exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO payroll_types (id) VALUES ('MEN'), ('QUI');"
      "INSERT INTO concept_configs (id, cpt_cuota) VALUES ('K', 'C1'), ('L', 'C1 ');"
      "INSERT INTO loans (loan, employee, payroll_type, config) VALUES"
      " ('A', 'E1', 'MEN', 'K'), ('A ', 'E1', 'MEN', 'K'), ('AB', 'E2', 'MEN', 'K'),"
      " ('B', 'E3', 'MEN', 'K'), ('BA', 'E3', 'QUI', 'K'), ('C', 'E4', 'MEN', 'L'),"
      " ('D', 'E5', 'MEN', 'K'), ('Z', 'E6', 'MEN', 'K'), ('a', 'E7', 'MEN', 'K');"
      "INSERT INTO schedule VALUES ('A', 1, 1, 2), ('A', 2, 1, 2), ('A ', 1, 1, 2),"
      " ('AA', 1, 1, 2), ('AB', 1, 1, 2), ('AB', 2, 1, 2), ('AB', 7, 1, 2),"
      " ('BA', 1, 1, 2), ('BA', 2, 1, 2), ('C', 1, 1, 2), ('D', 3, 1, 2), ('a', 1, 1, 2);"
      "INSERT INTO balances VALUES ('A', 'C1', 5), ('A ', 'C1', 6), ('AA', 'C1', 1),"
      " ('B', 'C9', 1), ('BA', 'C1', 9), ('C', 'C0', 1), ('C', 'C1', 2), ('C', 'C1 ', 7),"
      " ('C', 'C2', 3), ('D', 'C1', 4), ('Z', 'C0', 1), ('a', 'C1', 8);");
  return db;
}

TEST(LoanWalk, EachLoanGetsItsOwnEntriesAndBalance) {
  const struct Case {
    const char* name;
    const char* key;
    std::size_t entries;
    double balance;  // of its installment concept; 0: none
  } cases[] = {
      {"a key that starts the next one", "A", 2, 5},
      {"a key with a trailing blank", "A ", 1, 6},
      {"after the rows of a key no loan has", "AB", 3, 0},
      {"no entries, between two loans that have; a balance under another concept", "B", 0, 0},
      {"after another payroll type's loan; its concept with a trailing blank", "C", 1, 7},
      {"one entry, not numbered 1", "D", 1, 4},
      {"no entries, no balance of its concept", "Z", 0, 0},
      {"a small letter, after every capital in byte order", "a", 1, 8},
  };
  Db db = walked_book();
  LoanCursor loans(db, "MEN");
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  for (const Case& c : cases) {
    ASSERT_TRUE(loans.next(h)) << c.name;
    EXPECT_EQ(loans.loan().key, c.key) << c.name;
    EXPECT_EQ(h.schedule().size(), c.entries) << c.name;
    EXPECT_EQ(loans.loan().balance, c.balance) << c.name;
  }
  EXPECT_FALSE(loans.next(h)) << "past the last loan";
  h.reset();
}

// How many pages the walk of a book's loans takes from SQLite's cache, a loan: the loans, their
// entries and their balances are each walked once in key order, so that a page is taken about
// once, not a few times for every loan as a search of an index from its root would.
double pages_a_loan(Db& db, std::size_t loans) {
  LoanCursor walk(db, "MEN");
  host::standin::ThreadHost& h = host::standin::ThreadHost::current();
  int hit = 0, miss = 0, high = 0;
  sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_HIT, &hit, &high, 1);
  sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_MISS, &miss, &high, 1);
  std::size_t n = 0;
  while (walk.next(h)) ++n;
  h.reset();
  EXPECT_EQ(n, loans);
  sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_HIT, &hit, &high, 0);
  sqlite3_db_status(db.get(), SQLITE_DBSTATUS_CACHE_MISS, &miss, &high, 0);
  return double(hit + miss) / double(n);
}

TEST(LoanWalk, TakesEachPageOfTheBookAboutOnce) {
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  init_schema(db);
  constexpr std::size_t kLoans = 5000;
  db.exec(
      "INSERT INTO payroll_types (id) VALUES ('MEN');"
      "INSERT INTO concept_configs (id, cpt_cuota) VALUES ('K', 'C1');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      " INSERT INTO loans (loan, employee, payroll_type, config)"
      " SELECT printf('PR-%08d', i), printf('E-%08d', i), 'MEN', 'K' FROM n;"
      "INSERT INTO balances SELECT loan, 'C1', 100 FROM loans;"
      "INSERT INTO balances SELECT loan, 'C2', 100 FROM loans;"
      "INSERT INTO schedule SELECT loan, s, 10, 11 FROM loans,"
      " (SELECT 1 AS s UNION ALL SELECT 2 UNION ALL SELECT 3);");
  const double pages = pages_a_loan(db, kLoans);
  // A walk takes a page when it steps past the last row of the one it holds, far less than
  // once a loan; a search of the balances from their root takes one at least for every loan.
  EXPECT_LT(pages, 0.5) << "pages a loan";
}

// How many steps of SQLite's virtual machine a question takes on the connection: the work of
// its queries, whatever the machine's speed.
template <typename F>
int steps_taken(Db& db, F&& ask) {
  int steps = 0;
  sqlite3_progress_handler(
      db.get(), 1,
      [](void* n) {
        ++*static_cast<int*>(n);
        return 0;
      },
      &steps);
  ask();
  sqlite3_progress_handler(db.get(), 0, nullptr, nullptr);
  return steps;
}

// The count of loans a period leaves out as retired, which every run and `results` tells, is
// read from the few retirements, not by looking up each of the payroll type's loans.
TEST(LoanWalk, TheRetiredLoansOfAPeriodAreCountedFromTheRetirements) {
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  init_schema(db);
  db.exec(
      "INSERT INTO payroll_types (id) VALUES ('MEN'), ('QUI');"
      "INSERT INTO concept_configs (id, cpt_cuota) VALUES ('K', 'C1');"
      "INSERT INTO periods VALUES ('P1', 'MEN', '2026-01-01', '2026-01-31'),"
      " ('P2', 'MEN', '2026-02-01', '2026-02-28'), ('P3', 'MEN', '2026-03-01', '2026-03-31'),"
      " ('Q1', 'QUI', '2026-01-01', '2026-01-15');"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      " INSERT INTO loans (loan, employee, payroll_type, config)"
      " SELECT printf('PR-%08d', i), printf('E-%08d', i), 'MEN', 'K' FROM n;"
      "INSERT INTO loans (loan, employee, payroll_type, config) VALUES ('Q-1', 'E', 'QUI', 'K');"
      "INSERT INTO retired_loans VALUES ('PR-00000007', 'P1', '2026-01-02T00:00:00Z'),"
      " ('PR-00004000', 'P2', '2026-02-02T00:00:00Z'),"
      " ('PR-00000100', 'P3', '2026-03-02T00:00:00Z'), ('Q-1', 'Q1', '2026-01-02T00:00:00Z');");
  std::size_t retired = 0;
  const int steps = steps_taken(db, [&] { retired = retired_count(db, "MEN", "P2"); });
  EXPECT_EQ(retired, 2u) << "retired from P1 and P2, not from P3 nor of another payroll type";
  EXPECT_LT(steps, 1000) << "steps taken to count them, among 5,000 loans";
}

}  // namespace
}  // namespace tarvo::app
