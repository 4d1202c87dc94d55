/*
 * Holds a small book as CSV text and loads it through the same importer that users' files go
 * through. The tables are loaded in array order, and the last entry adds the mark by which
 * is_demo_book later recognises the book.
 */
#include "app/book/demo_book.h"

#include "app/book/book.h"
#include "app/book/csv_import.h"

namespace tarvo::app {

namespace {

struct DemoTable {
  const char* table;
  const char* csv;
};

// Order matters: payroll types and configurations come before the loans that name them, and loans
// before their schedule and balances. Each balance stands under the cpt_cuota of its loan's
// configuration and equals monto less amortizado, as 12000 - 3000 = 9000 for PR-0001. PR-0011 is
// the exception: 1500 - 1400 leaves 100, but its balance is 80, less than its last schedule entry
// of 100. Keep these in step when changing a loan.
const DemoTable kDemo[] = {
    {"payroll_types",
     "id,divisor,factor,max_dias\n"
     "MEN,1,1,30\n"
     "QUI,1,0.5,15\n"},
    {"concept_configs",
     "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\n"
     "STD,C100,C101,0,C102,0\n"
     "NOADIC,C200,C201,0,,0\n"
     "DESC,C100,C101,50,C102,5000\n"},
    {"periods",
     "id,payroll_type,first_day,last_day\n"
     "2025-12,MEN,2025-12-01,2025-12-31\n"
     "2026-01,MEN,2026-01-01,2026-01-31\n"
     "2026-01A,QUI,2026-01-01,2026-01-15\n"
     "2026-02,MEN,2026-02-01,2026-02-28\n"},
    {"loans",
     "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
     "f_ult_int,tasa_adic,base_int\n"
     "PR-0001,E-01,MEN,STD,2025-06-01,12000,3000,A,12,0,,2,J\n"
     "PR-0002,E-02,MEN,NOADIC,2025-03-01,5000,0,A,18,0,,0,C\n"
     "PR-0003,E-03,MEN,STD,2025-09-01,8000,2000,V,12,0,,1.5,C\n"
     "PR-0004,E-04,MEN,STD,2025-10-01,3000,0,A,10,0,,2,J\n"
     "PR-0005,E-05,MEN,STD,2025-01-01,20000,4000,A,15,30,2025-12-01,0,J\n"
     "PR-0006,E-06,MEN,NOADIC,2025-05-01,6000,1000,A,12,30,2026-01-15,0,C\n"
     "PR-0007,E-07,MEN,NOADIC,2025-11-01,4000,0,A,24,0,,0,C\n"
     "PR-0008,E-08,MEN,STD,2025-02-01,9000,1500,V,12,30,2025-12-31,1,J\n"
     "PR-0009,E-09,MEN,STD,2024-01-01,2000,2000,A,12,0,,2,J\n"
     "PR-0010,E-10,MEN,STD,2025-07-01,7000,1000,,0,0,,2.5,J\n"
     "PR-0011,E-11,MEN,STD,2025-04-01,1500,1400,A,12,0,,2,J\n"
     "PR-0012,E-12,MEN,DESC,2025-08-01,4000,1000,A,12,0,,2,J\n"
     "PR-0013,E-13,QUI,STD,2025-08-01,2400,400,A,12,0,,2,J\n"},
    {"schedule",
     "loan,capital,cuota\n"
     "PR-0001,1000,1120\nPR-0001,1000,1110\nPR-0001,1000,1100\nPR-0001,1000,1090\n"
     "PR-0002,500,575\nPR-0002,500,567.5\nPR-0002,500,560\nPR-0002,500,552.5\n"
     "PR-0003,1000,1080\nPR-0003,1000,1070\nPR-0003,1000,1060\nPR-0003,1000,1050\n"
     "PR-0005,2000,2250\nPR-0005,2000,2225\nPR-0005,2000,2200\nPR-0005,2000,2175\n"
     "PR-0006,500,560\nPR-0006,500,555\nPR-0006,500,550\nPR-0006,500,545\n"
     "PR-0007,400,480\nPR-0007,400,472\nPR-0007,400,464\n"
     "PR-0008,750,840\nPR-0008,750,832.5\nPR-0008,750,825\nPR-0008,750,817.5\n"
     "PR-0009,1000,1020\nPR-0009,1000,1010\n"
     "PR-0010,500,500\nPR-0010,500,500\nPR-0010,500,500\nPR-0010,500,500\n"
     "PR-0011,700,120\nPR-0011,700,120\nPR-0011,100,120\n"
     "PR-0012,500,540\nPR-0012,500,535\nPR-0012,500,530\nPR-0012,500,525\n"
     "PR-0013,200,212\nPR-0013,200,210\nPR-0013,200,208\n"},
    {"balances",
     "loan,concept,balance\n"
     "PR-0001,C100,9000\n"
     "PR-0002,C200,5000\n"
     "PR-0003,C100,6000\n"
     "PR-0004,C100,3000\n"
     "PR-0005,C100,16000\n"
     "PR-0006,C200,5000\n"
     "PR-0007,C200,4000\n"
     "PR-0008,C100,7500\n"
     "PR-0009,C100,0\n"
     "PR-0010,C100,6000\n"
     "PR-0011,C100,80\n"
     "PR-0012,C100,3000\n"
     "PR-0013,C100,2000\n"},
    {"settings",
     "scope,name,value\n"
     ",MSP:TpCalcInt,N\n"
     ",MSPDEBUGINT,S\n"
     "E-05,MSP:TpCalcInt,D\n"
     "E-06,MSP:TpCalcInt,D\n"
     "E-07,MSP:TpCalcInt,D\n"
     "E-08,MSP:TpCalcInt,D\n"},
    // The mark of a demo book: what `tarvo demo` may replace.
    {"settings",
     "scope,name,value,description\n"
     ",tarvo.demo,S,\"made by tarvo demo, which may replace this book\"\n"},
};

}  // namespace

// Any doubt gives false: a book that does not open, a missing mark, a mark with another value or a
// database error while reading. A wrong true would let a user's own book be replaced.
bool is_demo_book(const std::string& path) {
  Result<Db> db = open_book(path, false);
  if (!db) return false;
  try {
    // The comparison is done in SQL, so a found row yields 1 or 0, and no row at all makes step()
    // false.
    Stmt q(db->get(), "SELECT value = 'S' FROM settings WHERE scope = '' AND name = ?");
    q.bind(1, std::string_view(kDemoMark));
    return q.step() && q.integer(0) == 1;
  } catch (const DbError&) {
    return false;  // a file that cannot be read through is not one a demo made: never replaced
  }
}

// Stops at the first table that fails, since later ones may refer to its rows.
Result<void> fill_demo_book(Db& db) {
  for (const DemoTable& t : kDemo) {
    // The last argument names the text by its table, such as "demo loans", as there is no file to
    // name.
    const Result<std::size_t> r = import_csv(db, t.table, t.csv, std::string("demo ") + t.table);
    if (!r) return failure("demo book: " + r.failure().message);
  }
  return {};
}

}  // namespace tarvo::app
