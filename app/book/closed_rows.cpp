/*
 * Holds each imported row against what the closes in force left, and finds loans whose date in the
 * book lies before their latest close. The constructor works out from the file's columns which
 * checks apply and prepares only the statements those need; each row then binds, steps and resets
 * them. A row that would undo a close ends in a CsvError, while a date set back on request is
 * written to interest_resets first. dates_before_close reads those same records, so a set-back
 * that was asked for is not reported as a finding.
 */
#include "app/book/closed_rows.h"

#include <fmt/format.h>

#include <cmath>

#include "app/book/book_check.h"
#include "app/book/book_time.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

// A check is on only when the file has its column: has_date_ and has_figure_ say so, and date_,
// figure_ and concept_ are positions in cols, which index a row's values too. close_ depends on
// the table: for periods it is looked up by period, for loans by loan.
ClosedRows::ClosedRows(Db& db, const TableDef& table, const std::vector<const Column*>& cols,
                       std::size_t key, const ImportOptions& options, std::string_view file)
    : db_(db), table_(table), key_(key), options_(options), file_(file) {
  if (table.name == "periods") {
    close_ = Stmt(db.get(), "SELECT 1 FROM closes WHERE period = ?1 AND reopened_at IS NULL");
    return;
  }
  const bool loans = table.name == "loans";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    if (cols[i]->name == "f_ult_int") {
      date_ = i;
      has_date_ = true;
    }
    if (cols[i]->name == (loans ? "amortizado" : "balance")) {
      figure_ = i;
      has_figure_ = true;
    }
    if (cols[i]->name == "concept") concept_ = i;
  }
  // CROSS JOIN makes SQLite walk closes in the outer loop, so with the newest id first and LIMIT 1
  // the search stops at the latest close that posted the loan.
  if (has_figure_) {
    // The loan's latest posting of a close in force.
    posted_ = Stmt(db.get(),
                   "SELECT c.period, g.concept, g.amortizado_before, g.amortizado_after, "
                   "g.balance_before, g.balance_after FROM closes c CROSS JOIN close_ledger g "
                   "ON g.close = c.id AND g.loan = ?1 WHERE c.reopened_at IS NULL "
                   "ORDER BY c.id DESC LIMIT 1");
    figure_now_ = Stmt(db.get(), loans ? "SELECT amortizado FROM loans WHERE loan = ?1"
                                       : "SELECT balance FROM balances WHERE loan = ?1 AND "
                                         "concept = ?2");
  }
  if (!has_date_) return;  // the file leaves every loan's date as it is
  current_ = Stmt(db.get(), "SELECT f_ult_int FROM loans WHERE loan = ?1");
  // The closes in force from the latest back (a few a year), each looked up by its key in
  // close_loans, which is not kept by loan.
  close_ = Stmt(db.get(),
                "SELECT c.id, c.period, l.f_ult_int_after FROM closes c "
                "CROSS JOIN close_loans l ON l.close = c.id AND l.loan = ?1 "
                "WHERE c.reopened_at IS NULL ORDER BY c.id DESC LIMIT 1");
  record_ = Stmt(db.get(),
                 "INSERT INTO interest_resets (loan, seq, close, reset_at, f_ult_int_before, "
                 "f_ult_int_after, file) VALUES (?1, (SELECT coalesce(max(seq), 0) + 1 FROM "
                 "interest_resets WHERE loan = ?1), ?2, ?3, ?4, ?5, ?6)");
}

// Reports each loan whose date is empty or earlier than its latest close in force left it. A
// recorded reset excuses the loan against that one close only: once a later close moves the loan,
// an earlier reset no longer hides a date set back.
void dates_before_close(Db& db, std::vector<Finding>& out) {
  // SQLite takes the bare columns of a max() from the row of the maximum: each loan's latest
  // close in force.
  Stmt s(db.get(),
         "SELECT l.loan, l.f_ult_int, m.after, m.period FROM (SELECT cl.loan AS loan, "
         "max(cl.close) AS close, cl.f_ult_int_after AS after, c.period AS period "
         "FROM closes c JOIN close_loans cl ON cl.close = c.id WHERE c.reopened_at IS NULL "
         "GROUP BY cl.loan) m JOIN loans l ON l.loan = m.loan "
         "WHERE (l.f_ult_int IS NULL OR l.f_ult_int < m.after) AND NOT EXISTS (SELECT 1 FROM "
         "interest_resets r WHERE r.loan = m.loan AND r.close = m.close) ORDER BY l.loan");
  while (s.step()) {
    const std::string after(s.text(2)), where = "the close of period " + quote_value(s.text(3));
    out.push_back({"f-ult-int-before-close", "loans", std::string(s.text(0)),
                   s.is_null(1) ? "f_ult_int is empty, where " + where + " left it at " + after
                                : "f_ult_int " + std::string(s.text(1)) + " is before " + after +
                                      ", where " + where + " left it",
                   "the next run charges interest again for days that closed period charged"});
  }
}

bool ClosedRows::before_update(const std::vector<Bound>& values, std::size_t line) {
  if (table_.name == "periods") {
    period_row(values, line);
    return false;
  }
  // The force option lifts the figure check alone; a loan's date has its own option, and a closed
  // period's row has none.
  const bool reset = has_date_ && loan_date(values, line);
  if (has_figure_ && !options_.force) ledger_figure(values, line);
  return reset;
}

namespace {

// A figure typed or exported to the cent stands for the stored one it agrees with to the cent.
bool same_cent(double a, double b) {
  // For example 100.004 and 100.00 both round to 10000 and agree, while 100.006 rounds to 10001
  // and does not.
  return std::round(a * 100) == std::round(b * 100);
}

}  // namespace

// Returns quietly for a figure that may go in and throws for one that goes back behind the close.
// The tests run from cheap to costly: the book's present figure is read only once the new one
// already looks like the figure before.
void ClosedRows::ledger_figure(const std::vector<Bound>& values, std::size_t line) {
  const Bound& to = values[figure_];
  if (to.kind != Value::real) return;
  const std::string& loan = values[key_].text;
  const bool loans = table_.name == "loans";
  posted_.reset();
  posted_.bind(1, std::string_view(loan));
  if (!posted_.step()) return posted_.reset();  // no close in force posted the loan's ledger
  // Copied out before the reset, after which SQLite no longer keeps the row's text.
  const std::string period(posted_.text(0)), concept_code(posted_.text(1));
  const double before = posted_.real(loans ? 2 : 4), after = posted_.real(loans ? 3 : 5);
  posted_.reset();
  if (!loans && values[concept_].text != concept_code) return;  // not the balance it lowered
  // Nearer the figure before than the one after, to the cent: a loan left with no entry to
  // reach moves its amortizado on by a hair only, and that hair is what keeps the paid entry
  // from being charged again.
  if (!same_cent(to.real, before) || !(std::fabs(to.real - before) < std::fabs(to.real - after))) {
    return;
  }
  // A row can reach here for a change in another column, so a figure equal to the one the book
  // already holds passes. With no such row in the book nothing counts as kept, and the figure is
  // refused.
  figure_now_.reset();
  figure_now_.bind(1, std::string_view(loan));
  if (!loans) figure_now_.bind(2, std::string_view(concept_code));
  const bool kept = figure_now_.step() && figure_now_.real(0) == to.real;
  figure_now_.reset();
  if (kept) return;
  const char* what = loans ? "amortizado" : "balance";
  throw CsvError{line, figure_ + 1,
                 fmt::format("{}: {} is what loan {} had before the close of period {} posted "
                             "its ledger ({} after), as in a file exported before the close: the "
                             "next run would charge the paid entry again (reopen the period, or "
                             "import with --force to put it back)",
                             what, to.real, quote_value(loan), quote_value(period), after)};
}

void ClosedRows::period_row(const std::vector<Bound>& values, std::size_t line) {
  const std::string& period = values[key_].text;
  close_.reset();
  close_.bind(1, std::string_view(period));
  const bool closed = close_.step();
  close_.reset();
  if (closed) {
    // Column 0, as the refusal is of the row as a whole; the other refusals give the cell's
    // position counted from 1.
    throw CsvError{line, 0,
                   "period " + quote_value(period) +
                       " is closed: its row is frozen like its results; reopen it first"};
  }
}

// True only when a set-back was asked for and is now recorded; false means the date needs no
// record, and a set-back not asked for throws. Dates are compared as text, so they must be written
// so that text order is date order.
bool ClosedRows::loan_date(const std::vector<Bound>& values, std::size_t line) {
  const std::string& loan = values[key_].text;
  const Bound& to = values[date_];
  const bool cleared = to.kind == Value::null;
  current_.reset();
  current_.bind(1, std::string_view(loan));
  if (!current_.step()) return false;
  const bool had = !current_.is_null(0);
  const std::string now = had ? std::string(current_.text(0)) : std::string();
  current_.reset();
  // A date set where the book has none goes on to the close lookup, since the close may have left
  // a later one.
  if (cleared ? !had : (had && to.text >= now)) return false;  // kept, or moved forward

  close_.reset();
  close_.bind(1, std::string_view(loan));
  if (!close_.step()) {
    close_.reset();
    return false;  // no close in force moved it
  }
  const std::int64_t close = close_.integer(0);
  const std::string period(close_.text(1)), after(close_.text(2));
  close_.reset();
  // Moving back is allowed as far as the close's own date: with 2024-05-31 in the book and
  // 2024-03-31 left by the close, 2024-04-30 passes and 2024-02-29 does not.
  if (!cleared && to.text >= after) return false;
  if (!options_.reset_interest_dates) {
    const std::string where =
        "the close of period " + quote_value(period) + " left loan " + quote_value(loan);
    throw CsvError{
        line, date_ + 1,
        cleared
            ? "f_ult_int: empty, which clears the last interest date " + after + " where " + where +
                  ": interest would be charged again from f_ini_int (reopen the period, or "
                  "import with --reset-interest-dates to clear it)"
            : "f_ult_int: " + to.text + " is before " + after + ", where " + where +
                  ": the days between would be charged again (reopen the period, or "
                  "import with --reset-interest-dates to set it back)"};
  }
  // The close's id is what lets dates_before_close match this reset to the close it went behind.
  // The date before is the book's own, which may differ from the close's, and either date is NULL
  // where there was none or it is cleared.
  record_.reset();
  record_.bind(1, std::string_view(loan)).bind(2, close).bind(3, std::string_view(book_time_now()));
  if (had) {
    record_.bind(4, std::string_view(now));
  } else {
    record_.bind_null(4);
  }
  if (cleared) {
    record_.bind_null(5);
  } else {
    record_.bind(5, std::string_view(to.text));
  }
  record_.bind(6, std::string_view(file_));
  record_.step();
  record_.reset();
  return true;
}

}  // namespace tarvo::app
