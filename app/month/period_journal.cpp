/*
 * Writes one period's journal as delimited text through a single CsvEncoder. The period, its state
 * and its run are checked before the header goes out, so bad input leaves the output untouched.
 * Rows then stream in employee order into a small map, which is turned into lines and emptied at
 * each change of employee. Row and line counts and the exact total build up alongside and are
 * returned only if every write succeeded.
 */
#include "app/month/period_journal.h"

#include <map>
#include <optional>
#include <utility>

#include "app/run/current_run.h"
#include "app/run/row_kinds.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct Posted {
  std::size_t rows = 0;
  ExactSum amount;
};

using LineKey = std::pair<std::string, RowKind>;  // concept, kind: one employee's lines

// The order must match the fields written below: the first five come from head, the last five from
// write_employee.
constexpr const char* kJournalColumns[] = {"period", "payroll_type", "first_day", "last_day",
                                           "state",  "employee",     "concept",   "kind",
                                           "rows",   "amount"};

}  // namespace

Result<JournalWritten> write_journal(Db& db, const std::string& book, const std::string& period,
                                     Output& out, const CsvStyle& style) {
  const char delimiter = style.delimiter;
  Result<CsvEncoder> enc = CsvEncoder::open(style.encoding);
  if (!enc) return enc.failure();
  Stmt p(db.get(),
         "SELECT p.payroll_type, p.first_day, p.last_day, EXISTS (SELECT 1 FROM closes c "
         "WHERE c.period = p.id AND c.reopened_at IS NULL) FROM periods p WHERE p.id = ?1");
  p.bind(1, std::string_view(period));
  if (!p.step()) return bad_input(book + ": unknown period " + quote_value(period));
  if (!current_run(db, period)) {
    return bad_input(book + ": period " + quote_value(period) +
                     " has no stored run to journal: `tarvo run` it first (a --dry-run stores "
                     "nothing)");
  }
  JournalWritten w;
  w.closed = p.integer(3) != 0;
  const std::string d(1, delimiter);
  // The period's part of every line.
  std::string head;
  // Each field ends with a delimiter, so the employee can be appended to head directly.
  for (std::string_view v : {std::string_view(period), p.text(0), p.text(1), p.text(2),
                             std::string_view(w.closed ? "closed" : "open")}) {
    head += csv_field(v, delimiter) + d;
  }
  std::string line;
  for (const char* c : kJournalColumns) line += (line.empty() ? "" : d) + c;
  const std::string where = "export journal of " + quote_value(period) + ": ";
  if (Result<void> r = enc->write(out, line + "\n", where + "the header"); !r) {
    return r.failure();
  }
  // The rows come by employee, so only one employee's lines are held at a time: written when
  // the next employee's rows begin. After a line that cannot be written the rest are counted
  // but not written.
  std::string employee;
  // The key orders an employee's lines by concept, then kind. Rows of 600 and 500 under the same
  // key become one line with rows 2 and amount 1100.
  std::map<LineKey, Posted> lines;
  std::optional<Failure> failed;
  const auto write_employee = [&] {
    for (const auto& [key, l] : lines) {
      const auto& [concept_code, kind] = key;
      line = head + csv_field(employee, delimiter) + d + csv_field(concept_code, delimiter) + d +
             row_kind_name(kind) + d + std::to_string(l.rows) + d +
             csv_real(l.amount.value(), style) + "\n";
      ++w.lines;
      if (failed) continue;
      if (Result<void> r = enc->write(out, line, where + "line " + std::to_string(w.lines)); !r) {
        failed = r.failure();
      }
    }
    lines.clear();
  };
  for_each_kinded_row(
      db, period,
      [&](const KindedRow& row) {
        // An empty map means no employee is pending, as on the first row. The flush must come
        // before employee is reassigned, since write_employee prints that name.
        if (!lines.empty() && row.employee != employee) write_employee();
        if (lines.empty()) employee.assign(row.employee);
        Posted& l = lines[{std::string(row.concept_code), row.kind}];
        ++l.rows;
        l.amount.add(row.amount);
        ++w.rows;
        // Added from the rows themselves, not from the lines' rounded amounts.
        w.total.add(row.amount);
      },
      RowOrder::by_employee);
  // No later row triggers the flush for the last employee; with no rows at all this writes
  // nothing.
  write_employee();
  if (failed) return *failed;
  return w;
}

}  // namespace tarvo::app
