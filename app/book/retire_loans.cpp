#include "app/book/retire_loans.h"

#include <iterator>
#include <set>
#include <vector>

#include "app/book/book.h"
#include "app/book/book_time.h"
#include "app/book/change_log.h"
#include "app/book/period_closed.h"
#include "app/book/run_row_tables.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The period a retirement starts from, as the book holds it.
struct From {
  std::string id, type, last_day;
};

// The periods from `from` on, as a subquery of ?2 (its last_day) and ?3 (its id).
constexpr const char* kFromOn = "SELECT id FROM periods WHERE (last_day, id) >= (?2, ?3)";
constexpr const char* kClosed = "SELECT period FROM closes WHERE reopened_at IS NULL";

std::string loan_label(std::string_view loan) {
  return "loans " + quote_value(loan);
}

// What to do instead of retiring from a period whose closed history holds the loan.
std::string later_words(Db& db, const From& from, const std::string& closed) {
  Stmt q(db.get(), "SELECT last_day FROM periods WHERE id = ?1");
  q.bind(1, std::string_view(closed));
  q.step();
  const std::optional<std::string> next =
      neighbour_period(db, closed, from.type, q.text(0), Side::later, State::open);
  return next ? "retire it from a later period (" + quote_value(*next) + ")"
              : "import the period after " + quote_value(closed) + " and retire it from that";
}

// The statements a retirement steps for each loan, prepared once for all of them: an office
// may retire thousands of loans at a time. Each is bound to the loan as ?1, and to the
// period it starts from as ?2 (its last_day) and ?3 (its id) where it needs them.
class LoanStatements {
 public:
  LoanStatements(Db& db, const From& from, bool dry_run)
      : type_(db.get(), "SELECT payroll_type FROM loans WHERE loan = ?1"),
        retired_(db.get(), "SELECT from_period, retired_at FROM retired_loans WHERE loan = ?1"),
        // The latest closed period from `from` on that holds the loan's results or its run.
        closed_(db.get(), std::string("SELECT p.id FROM periods p WHERE p.id IN (") + kFromOn +
                              ") AND p.id IN (" + kClosed +
                              ") AND (EXISTS (SELECT 1 FROM results r WHERE r.period = p.id "
                              "AND r.loan = ?1) OR EXISTS (SELECT 1 FROM loan_outcomes o "
                              "WHERE o.period = p.id AND o.loan = ?1)) "
                              "ORDER BY p.last_day DESC, p.id DESC LIMIT 1"),
        insert_(db.get(),
                "INSERT INTO retired_loans (loan, from_period, retired_at) VALUES (?1, ?2, ?3)"),
        from_(from) {
    // A dry run counts the loan's rows of open runs from the period on; a retirement drops
    // them, counting each as it goes.
    for (std::string_view table : kRunRowsOfLoan) {
      const std::string where = " WHERE loan = ?1 AND period IN (" + std::string(kFromOn) +
                                ") AND period NOT IN (" + kClosed + ")";
      rows_.emplace_back(db.get(),
                         dry_run ? "SELECT period FROM " + ident(table) + where
                                 : "DELETE FROM " + ident(table) + where + " RETURNING period");
    }
  }

  Stmt& type(std::string_view loan) { return bound(type_, loan); }
  Stmt& retired(std::string_view loan) { return bound(retired_, loan); }
  Stmt& closed(std::string_view loan) { return bound(closed_, loan); }
  Stmt& rows(std::size_t table, std::string_view loan) { return bound(rows_[table], loan); }
  void insert(std::string_view loan, std::string_view now) {
    insert_.reset();
    insert_.bind(1, loan).bind(2, std::string_view(from_.id)).bind(3, now).step();
  }

 private:
  Stmt& bound(Stmt& q, std::string_view loan) {
    q.reset();
    q.bind(1, loan);
    if (sqlite3_bind_parameter_count(q.get()) == 3) {
      q.bind(2, std::string_view(from_.last_day)).bind(3, std::string_view(from_.id));
    }
    return q;
  }

  Stmt type_, retired_, closed_, insert_;
  std::vector<Stmt> rows_;  // one a table of kRunRowsOfLoan
  const From& from_;
};

// Why the loan cannot be retired from `from`, or nullopt.
std::optional<std::string> refusal(Db& db, LoanStatements& s, std::string_view loan,
                                   const From& from) {
  Stmt& l = s.type(loan);
  if (!l.step()) return "no such loan (tarvo export BOOK loans lists them)";
  if (l.text(0) != from.type) {
    return "it is run in the periods of payroll type " + quote_value(l.text(0)) + ", and period " +
           quote_value(from.id) + " is of " + quote_value(from.type) +
           ": retire it from a period of its own payroll type";
  }
  Stmt& r = s.retired(loan);
  if (r.step()) {
    return "it is retired already, from period " + quote_value(r.text(0)) + " on (since " +
           std::string(r.text(1)) +
           "); tarvo undo puts a retirement back while it is the latest change";
  }
  Stmt& c = s.closed(loan);
  if (c.step()) {
    const std::string closed(c.text(0));
    const std::string where = closed == from.id ? "period " + quote_value(from.id)
                                                : "period " + quote_value(closed) + ", after " +
                                                      quote_value(from.id) + ",";
    return where +
           " is closed and holds its results: a closed period's papers must keep saying what "
           "they said; " +
           later_words(db, from, closed);
  }
  return std::nullopt;
}

// Counts and, unless a dry run, drops the loan's rows of open runs from the period on, in
// one pass over them.
void drop_open_rows(LoanStatements& s, std::string_view loan, Retirement& done,
                    std::set<std::string>& periods) {
  for (std::size_t t = 0; t < std::size(kRunRowsOfLoan); ++t) {
    Stmt& q = s.rows(t, loan);
    std::int64_t n = 0;
    while (q.step()) {
      periods.emplace(q.text(0));
      ++n;
    }
    if (n == 0) continue;
    const std::string_view table = kRunRowsOfLoan[t];
    bool counted = false;
    for (DeletedRows& r : done.dropped.tables) {
      if (r.table == table) {
        r.rows += n;
        counted = true;
      }
    }
    if (!counted) done.dropped.tables.push_back({std::string(table), n});
  }
}

Result<Retirement> retire_in(Db& db, const std::vector<std::string>& loans, const From& from,
                             bool dry_run) {
  LoanStatements s(db, from, dry_run);
  std::set<std::string_view> seen;
  for (const std::string& loan : loans) {
    if (!seen.insert(loan).second) {
      return bad_input(loan_label(loan) + ": named twice; nothing retired");
    }
    if (auto why = refusal(db, s, loan, from)) {
      return bad_input(loan_label(loan) + ": " + *why + "; nothing retired");
    }
  }
  Retirement done;
  std::set<std::string> periods;
  const std::string now = book_time_now();
  for (const std::string& loan : loans) {
    drop_open_rows(s, loan, done, periods);
    if (!dry_run) s.insert(loan, now);
    ++done.loans;
  }
  // In the order the periods follow each other.
  Stmt order(db.get(), "SELECT id FROM periods ORDER BY last_day, id");
  while (order.step()) {
    if (periods.count(std::string(order.text(0)))) done.periods.emplace_back(order.text(0));
  }
  return done;
}

// The period named, or why it names none.
Result<From> from_period(Db& db, const std::string& period) {
  if (period.empty()) {
    return bad_input(
        "--retire-from names no period: give the first period to leave the loans "
        "out of (tarvo periods BOOK lists them)");
  }
  Stmt q(db.get(), "SELECT payroll_type, last_day FROM periods WHERE id = ?1");
  q.bind(1, std::string_view(period));
  if (!q.step()) {
    return bad_input("--retire-from " + quote_value(period) +
                     ": the book has no such period (tarvo periods BOOK lists them); nothing "
                     "retired");
  }
  return From{period, std::string(q.text(0)), std::string(q.text(1))};
}

}  // namespace

std::string retirements_in_force(int period_param) {
  return "SELECT r.loan, r.from_period, r.retired_at FROM retired_loans r "
         "JOIN periods f ON f.id = r.from_period JOIN periods p ON p.id = ?" +
         std::to_string(period_param) + " WHERE (f.last_day, f.id) <= (p.last_day, p.id)";
}

std::optional<Retired> retired_in(Db& db, std::string_view loan, std::string_view period) {
  Stmt q(db.get(),
         "SELECT from_period, retired_at FROM (" + retirements_in_force(2) + ") WHERE loan = ?1");
  q.bind(1, loan).bind(2, period);
  if (!q.step()) return std::nullopt;
  return Retired{std::string(q.text(0)), std::string(q.text(1))};
}

std::size_t retired_count(Db& db, std::string_view type, std::string_view period) {
  // CROSS JOIN: from the retirements to their loans, never a walk of every loan of the type.
  Stmt q(db.get(), "SELECT count(*) FROM (" + retirements_in_force(2) +
                       ") x CROSS JOIN loans l ON l.loan = x.loan WHERE l.payroll_type = ?1");
  q.bind(1, type).bind(2, period);
  q.step();
  return static_cast<std::size_t>(q.integer(0));
}

std::string retirement_words(const Retirement& r, std::string_view period) {
  const bool one = r.loans == 1;
  std::string s = std::to_string(r.loans) + (one ? " loan" : " loans") + " from period " +
                  quote_value(period) + " on";
  if (!r.dropped.tables.empty()) {
    s += ", dropping " + std::string(one ? "its" : "their") +
         " rows of open runs: " + deletion_words(r.dropped) + " (run ";
    for (std::size_t i = 0; i < r.periods.size(); ++i) {
      s += (i ? ", " : "period ") + quote_value(r.periods[i]);
    }
    s += " again)";
  }
  return s + "; " + (one ? "its" : "their") + " inputs and closed history stay";
}

Result<Retirement> retire_loans(Db& db, const std::vector<std::string>& loans,
                                const std::string& period, bool dry_run) {
  if (loans.empty()) return bad_input("name the loans to retire by their keys");
  if (dry_run) {
    const Result<From> from = from_period(db, period);
    if (!from) return from.failure();
    return retire_in(db, loans, *from, true);
  }
  Transaction tx(db);
  upgrade_book(db);
  const Result<From> from = from_period(db, period);
  if (!from) return from.failure();
  ChangeRecorder log(db, "delete");
  Result<Retirement> done = retire_in(db, loans, *from, false);
  if (!done) return done;
  std::string asked;
  for (std::size_t i = 0; i < loans.size() && i < 3; ++i) {
    asked += (i ? ", " : "") + quote_value(loans[i]);
  }
  if (loans.size() > 3) asked += ", ...";
  log.write("retired " + asked + ": " + retirement_words(*done, period));
  tx.commit();
  return done;
}

}  // namespace tarvo::app
