// What an import asks the book while it loads a file: a schedule's entries come loan by loan,
// so what is true of the loan (it exists, it had entries, its key is held blank-padded) is
// asked once a loan, not once an entry; and the checks that moved (a key the INSERT's primary
// key refuses, a reference remembered) still refuse what they refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "app/book/book.h"
#include "app/book/csv_import.h"

namespace tarvo::app {
namespace {

class ImportLookups : public ::testing::Test {
 public:
  static constexpr int kLoans = 10, kEntries = 20;

 protected:
  void SetUp() override {
    db = Db(":memory:", SQLITE_OPEN_READWRITE);
    init_schema(db);
    std::string loans = "loan,employee,payroll_type,config\n";
    for (int i = 0; i < kLoans; ++i) loans += "L-" + std::to_string(i) + ",E,MEN,STD\n";
    for (const auto& [table, csv] : {std::pair{"payroll_types", "id\nMEN\n"},
                                     std::pair{"concept_configs", "id,cpt_cuota\nSTD,C1\n"},
                                     std::pair{"loans", loans.c_str()}}) {
      const Result<std::size_t> r = import_csv(db, table, csv, "x.csv");
      ASSERT_TRUE(r) << r.failure().message;
    }
  }
  // The statements an import of csv into table starts, other than its INSERT of the rows.
  int lookups(const char* table, const std::string& csv) {
    struct Count {
      int n = 0;
      std::string insert;
    } count{0, std::string("INSERT INTO ") + table + " ("};
    sqlite3_trace_v2(
        db.get(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) {
          auto* c = static_cast<Count*>(ctx);
          const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
          if (sql.rfind(c->insert, 0) != 0) ++c->n;
          return 0;
        },
        &count);
    const Result<std::size_t> r = import_csv(db, table, csv, "s.csv");
    sqlite3_trace_v2(db.get(), 0, nullptr, nullptr);
    EXPECT_TRUE(r) << r.failure().message;
    return count.n;
  }
  std::string refused(const char* table, const std::string& csv) {
    const Result<std::size_t> r = import_csv(db, table, csv, "s.csv");
    return r ? std::string("(imported)") : r.failure().message;
  }
  Db db;
};

std::string schedule_of(int from, int to) {
  std::string csv = "loan,seq,capital,cuota\n";
  for (int i = from; i < to; ++i) {
    for (int e = 1; e <= ImportLookups::kEntries; ++e) {
      csv += "L-" + std::to_string(i) + "," + std::to_string(e) + ",10,11\n";
    }
  }
  return csv;
}

TEST_F(ImportLookups, ASchedulesLoansAreLookedUpOnceALoanNotOnceAnEntry) {
  // Into an empty schedule, then beside the entries of other loans: at most a few questions
  // a loan (its row in loans, whether it had entries, whether its key is held blank-padded),
  // against three an entry before; and a few a file (the savepoint, the state of the table).
  constexpr int kEach = 5, kAFile = 10;
  const int into_empty = lookups("schedule", schedule_of(0, 5));
  EXPECT_LE(into_empty, 5 * kEach + kAFile) << "for 5 loans of " << kEntries << " entries";
  const int beside = lookups("schedule", schedule_of(5, kLoans));
  EXPECT_LE(beside, 5 * kEach + kAFile) << "for 5 loans of " << kEntries << " entries";
}

TEST_F(ImportLookups, WhatTheLookupsRefusedIsStillRefused) {
  // Rows a book edited by other means may hold: a loan key and a schedule key with a blank
  // at their end, and a balance's concept with one.
  db.exec(
      "PRAGMA foreign_keys = OFF;"
      "INSERT INTO loans (loan, employee, payroll_type, config) VALUES ('L-9 ', 'E', 'MEN', "
      "'STD');"
      "INSERT INTO schedule VALUES ('L-1 ', 2, 10, 11), ('L-3', 1, 10, 11);"
      "INSERT INTO balances VALUES ('L-1', 'C1 ', 5);"
      "PRAGMA foreign_keys = ON;");
  struct Case {
    const char* name;
    const char* table;
    std::string csv;
    const char* error;  // the start of the message; "(imported)" when it goes in
  } cases[] = {
      {"an entry's key held blank-padded", "schedule", "loan,seq,capital\nL-1,1,1\nL-1,2,1\n",
       "s.csv:3:1: key already in the book or earlier in the file: loan \"L-1\", seq \"2\""},
      {"an entry's key beside one held blank-padded", "schedule", "loan,seq,capital\nL-1,3,1\n",
       "(imported)"},
      {"an entry's key held as it is", "schedule", "loan,seq,capital\nL-3,1,1\n",
       "s.csv:2:1: key already in the book or earlier in the file: loan \"L-3\""},
      {"an entry twice in the file", "schedule", "loan,seq,capital\nL-4,1,1\nL-4,1,2\n",
       "s.csv:3:1: key already in the book or earlier in the file: loan \"L-4\""},
      {"a loan key held blank-padded", "loans",
       "loan,employee,payroll_type,config\nL-9,E,MEN,STD\n",
       "s.csv:2:1: key already in the book or earlier in the file: loan \"L-9\""},
      {"a balance's concept held blank-padded", "balances", "loan,concept,balance\nL-1,C1,5\n",
       "s.csv:2:1: key already in the book or earlier in the file: loan \"L-1\", concept \"C1\""},
      {"a loan that is not there, after loans that are", "schedule",
       "loan,seq,capital\nL-5,1,1\nL-6,1,1\nL-5,2,1\nL-55,1,1\n",
       "s.csv:5:1: loan: no loans row with loan \"L-55\""},
  };
  for (const Case& c : cases) {
    const std::string got = refused(c.table, c.csv);
    EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.name << "\n  got: " << got;
  }
}

}  // namespace
}  // namespace tarvo::app
