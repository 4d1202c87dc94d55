// What the closes of periods own in the rows that `import --update` changes.
//
// A close moves each loan whose interest was due to the last day its run charged interest
// for (loans.f_ult_int, the old value kept in close_loans), and freezes the period. An update
// of a row the book holds is refused, naming its line, when it would
//   - set a loan's f_ult_int before the date the close in force left it at (the latest close
//     not reopened that moved the loan), or clear it: the next run would charge the closed
//     days again (a file exported before the close puts back the month before, an empty cell
//     starts again from f_ini_int). With ImportOptions::reset_interest_dates it is done, and
//     recorded in interest_resets: the loan, the close, both dates, when and from which file;
//   - change a closed period's dates or payroll type: its results, its report and its close
//     would no longer be of the days its run charged. Reopen it first. An unchanged row passes;
//   - put a loan's amortizado, or the balance the close lowered, back to the figure it had
//     before the close in force posted the loan's ledger (close_ledger; the latest close not
//     reopened that posted the loan), to the cent: a spreadsheet exported before the close,
//     with which the next run charges the paid entry again. ImportOptions::force does it all
//     the same; so does a balance that --replace brings in. A book whose office brings its ledger
//     in (tarvo.ledger "external") has no postings, so nothing of its ledger is refused.
// per_i is not the close's: the run fills it in where it is 0, and it says when interest falls
// due, never from which day it is charged, so setting it charges no day twice.
//
// A date moved forward from the one the book holds is not looked up: the book's date is at
// least its close's (`tarvo check` says where it is not).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/csv_cell.h"
#include "app/book/csv_import.h"
#include "app/book/csv_reader.h"
#include "app/book/sqlite_db.h"
#include "app/book/tables.h"

namespace tarvo::app {

class ClosedRows {
 public:
  // Whether the closes own something of table's rows (loans, periods).
  static bool guards(const TableDef& table) {
    return table.name == "loans" || table.name == "periods" || table.name == "balances";
  }

  // For the rows of table with the columns cols (in the file's order) whose key is at key.
  ClosedRows(Db& db, const TableDef& table, const std::vector<const Column*>& cols, std::size_t key,
             const ImportOptions& options, std::string_view file);

  // Before the update of a row whose key is in the book and whose values differ from its:
  // throws CsvError when the update would change what a close owns. True when it sets a
  // loan's date back on request (then recorded).
  bool before_update(const std::vector<Bound>& values, std::size_t line);
  // Before a row of balances that --replace inserts in place of the loan's rows: the same
  // refusal of a figure from before the close.
  void before_replace(const std::vector<Bound>& values, std::size_t line) {
    if (has_figure_ && !options_.force) ledger_figure(values, line);
  }

 private:
  bool loan_date(const std::vector<Bound>& values, std::size_t line);
  void period_row(const std::vector<Bound>& values, std::size_t line);
  void ledger_figure(const std::vector<Bound>& values, std::size_t line);

  Db& db_;
  const TableDef& table_;
  std::size_t key_;
  std::size_t date_ = 0;  // loans: the position of f_ult_int
  bool has_date_ = false;
  // loans: amortizado; balances: balance (and the concept at concept_)
  std::size_t figure_ = 0, concept_ = 0;
  bool has_figure_ = false;
  const ImportOptions& options_;
  std::string file_;
  Stmt current_, close_, record_, posted_, figure_now_;
};

}  // namespace tarvo::app
