#include "app/book/close_change_set.h"

#include <sqlite3.h>

#include <charconv>

namespace tarvo::app {

namespace {

constexpr std::string_view kCloseRows = "close ";

// The figures of one side of a close's rows: the close's before and after, or a reopen's.
struct Sides {
  int before, after;
};

sqlite3_value* value(const Stmt& q, int col) {
  return sqlite3_column_value(q.get(), col);
}

// The rows are built in these buffers, which every row reuses.
struct RowText {
  std::string key, before, after;
  void start() {
    key.assign("[");
    before.assign("{");
    after.assign("{");
  }
  void finish() {
    key += ']';
    before += '}';
    after += '}';
  }
};

// The loans row of a loan: its amortizado from the close's ledger row, its f_ult_int from its
// dates row, in the order of the loans table's columns.
void emit_loan(ChangedRow& row, RowText& r, const std::string& loan, Sides s, const Stmt* ledger,
               const Stmt* dates, const std::function<void(const ChangedRow&)>& f) {
  r.start();
  append_log_value(r.key, value(ledger ? *ledger : *dates, 0));
  if (ledger) {
    append_log_column(r.before, "amortizado", value(*ledger, s.before));
    append_log_column(r.after, "amortizado", value(*ledger, s.after));
  }
  if (dates) {
    append_log_column(r.before, "f_ult_int", value(*dates, s.before));
    append_log_column(r.after, "f_ult_int", value(*dates, s.after));
  }
  r.finish();
  ++row.seq;
  row.table = "loans";
  row.key = r.key;
  row.loan = loan;
  row.before = r.before;
  row.after = r.after;
  f(row);
}

// A loans row for each loan whose amortizado (close_ledger) or f_ult_int (close_loans) the
// close changed: the two tables of the close merged by loan, both in key order. No f: the
// rows are only counted, in row.seq.
void loans_rows(Db& db, std::int64_t close, bool reopen, ChangedRow& row, RowText& r,
                const std::function<void(const ChangedRow&)>& f) {
  Stmt dates(db.get(),
             "SELECT loan, f_ult_int_before, f_ult_int_after FROM close_loans "
             "WHERE close = ?1 AND f_ult_int_before IS NOT f_ult_int_after ORDER BY loan");
  Stmt ledger(db.get(),
              "SELECT loan, amortizado_before, amortizado_after FROM close_ledger "
              "WHERE close = ?1 AND amortizado_before IS NOT amortizado_after ORDER BY loan");
  dates.bind(1, close);
  ledger.bind(1, close);
  const Sides s = reopen ? Sides{2, 1} : Sides{1, 2};
  bool at_date = dates.step(), at_ledger = ledger.step();
  std::string loan;
  while (at_date || at_ledger) {
    const bool date_first = at_date && (!at_ledger || dates.text(0) <= ledger.text(0));
    loan.assign(date_first ? dates.text(0) : ledger.text(0));
    const bool with_ledger = at_ledger && ledger.text(0) == loan;
    const bool with_date = at_date && dates.text(0) == loan;
    if (!f) {
      ++row.seq;  // counted only
    } else {
      emit_loan(row, r, loan, s, with_ledger ? &ledger : nullptr, with_date ? &dates : nullptr, f);
    }
    if (with_ledger) at_ledger = ledger.step();
    if (with_date) at_date = dates.step();
  }
}

// A balances row for each balance the close changed.
void balance_rows(Db& db, std::int64_t close, bool reopen, ChangedRow& row, RowText& r,
                  const std::function<void(const ChangedRow&)>& f) {
  Stmt q(db.get(),
         "SELECT loan, concept, balance_before, balance_after FROM close_ledger "
         "WHERE close = ?1 AND balance_before IS NOT balance_after ORDER BY loan");
  q.bind(1, close);
  const Sides s = reopen ? Sides{3, 2} : Sides{2, 3};
  while (q.step()) {
    if (!f) {
      ++row.seq;  // counted only
      continue;
    }
    r.start();
    append_log_value(r.key, value(q, 0));
    r.key += ',';
    append_log_value(r.key, value(q, 1));
    append_log_column(r.before, "balance", value(q, s.before));
    append_log_column(r.after, "balance", value(q, s.after));
    r.finish();
    ++row.seq;
    row.table = "balances";
    row.key = r.key;
    row.loan = q.text(0);
    row.before = r.before;
    row.after = r.after;
    f(row);
  }
}

}  // namespace

std::optional<std::int64_t> close_of_change_set(std::span<const std::uint8_t> changes) {
  const std::string_view text(reinterpret_cast<const char*>(changes.data()), changes.size());
  if (!text.starts_with(kCloseRows)) return std::nullopt;
  const std::string_view id = text.substr(kCloseRows.size());
  std::int64_t close = 0;
  const auto r = std::from_chars(id.data(), id.data() + id.size(), close);
  if (r.ec != std::errc() || r.ptr != id.data() + id.size()) return std::nullopt;
  return close;
}

void for_each_close_row(Db& db, std::int64_t close, bool reopen,
                        const std::function<void(const ChangedRow&)>& f) {
  ChangedRow row;
  RowText r;
  loans_rows(db, close, reopen, row, r, f);
  balance_rows(db, close, reopen, row, r, f);
}

ChangeSetWritten write_close_change_set(Db& db, std::string_view command, std::int64_t close,
                                        std::string_view summary) {
  ChangeSetWritten w;
  {
    ChangedRow counted;
    RowText unused;
    loans_rows(db, close, false, counted, unused, {});
    balance_rows(db, close, false, counted, unused, {});
    w.rows = static_cast<std::size_t>(counted.seq);
  }
  if (w.rows == 0) return w;
  const std::string changes = std::string(kCloseRows) + std::to_string(close);
  w.id =
      insert_change_set(db, command, summary, w.rows, 0,
                        std::span<const std::uint8_t>(
                            reinterpret_cast<const std::uint8_t*>(changes.data()), changes.size()));
  return w;
}

}  // namespace tarvo::app
