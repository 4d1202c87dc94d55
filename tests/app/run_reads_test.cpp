// What a run reads of the book: the loans of the period's payroll type in key order, each with
// its own schedule entries, whatever else the book holds between them. A book whose loans of
// two payroll types interleave by key, with a loan whose config names no configuration and
// schedule entries of no loan, must give each period the same output as a book that holds
// only that period's loans.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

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

}  // namespace
}  // namespace tarvo::app
