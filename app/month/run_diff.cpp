#include "app/month/run_diff.h"

#include "app/book/book.h"
#include "app/month/run_history.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

const char* kind_name(RowChange::Kind k) {
  switch (k) {
    case RowChange::Kind::added:
      return "added";
    case RowChange::Kind::removed:
      return "removed";
    case RowChange::Kind::changed:
      break;
  }
  return "changed";
}

std::string cell(std::string s, std::size_t w, bool right = false) {
  if (s.size() >= w) return s + " ";
  const std::string fill(w - s.size(), ' ');
  return right ? fill + s : s + fill;
}

}  // namespace

Result<void> show_diff(const DiffOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  RunDiff d;
  try {
    Stmt p(db->get(), "SELECT 1 FROM periods WHERE id = ?1");
    p.bind(1, std::string_view(a.period));
    if (!p.step()) return bad_input(a.book + ": unknown period " + quote_value(a.period));
    d = diff_last_run(*db, a.period);
  } catch (const DbError& e) {
    return failure(a.book + ": " + e.what());
  }
  if (!d.current) {
    return bad_input(a.book + ": period " + quote_value(a.period) + " has no run");
  }
  std::size_t added = 0, removed = 0, changed = 0;
  for (const RowChange& c : d.changes) {
    (c.kind == RowChange::Kind::added     ? added
     : c.kind == RowChange::Kind::removed ? removed
                                          : changed)++;
  }
  if (a.format == Format::json) {
    Json rows = Json::array();
    for (const RowChange& c : d.changes) {
      rows.push_back({{"change", kind_name(c.kind)},
                      {"employee", c.employee},
                      {"loan", c.loan},
                      {"concept", c.concept_code},
                      {"before", c.before ? real_json(*c.before) : Json(nullptr)},
                      {"after", c.after ? real_json(*c.after) : Json(nullptr)}});
    }
    out.write(dump_json({{"period", a.period},
                         {"run", d.current->id ? Json(d.current->id) : Json(nullptr)},
                         {"replaced", d.replaced ? Json(d.replaced->id) : Json(nullptr)},
                         {"changes", rows},
                         {"unchanged", d.unchanged}},
                        2) +
              "\n");
  } else if (a.format == Format::csv) {
    out.write("change,employee,loan,concept,before,after\n");
    for (const RowChange& c : d.changes) {
      out.write(std::string(kind_name(c.kind)) + "," + csv_field(c.employee) + "," +
                csv_field(c.loan) + "," + csv_field(c.concept_code) + "," +
                (c.before ? format_real(*c.before) : "") + "," +
                (c.after ? format_real(*c.after) : "") + "\n");
    }
  } else {
    if (d.current->id == 0) {
      out.write("period " + printable(a.period) + ": its rows are an earlier release's, which " +
                "kept no history of its runs: nothing was replaced\n");
      return flush_output(out);
    }
    if (!d.replaced) {
      out.write("period " + printable(a.period) + ": run " + std::to_string(d.current->id) + " (" +
                run_time_words(d.current->run_at) + ") is its first run: nothing was replaced\n");
      return flush_output(out);
    }
    out.write("period " + printable(a.period) + ": run " + std::to_string(d.current->id) + " (" +
              run_time_words(d.current->run_at) + ") against run " +
              std::to_string(d.replaced->id) + " (" + run_time_words(d.replaced->run_at) + ")\n");
    out.write(cell("change", 9) + cell("employee", 21) + cell("loan", 21) + cell("concept", 8) +
              cell("before", 16, true) + cell("after", 16, true) + "\n");
    for (const RowChange& c : d.changes) {
      out.write(cell(kind_name(c.kind), 9) + cell(printable(c.employee), 21) +
                cell(printable(c.loan), 21) + cell(printable(c.concept_code), 8) +
                cell(c.before ? format_money(*c.before) : "", 16, true) +
                cell(c.after ? format_money(*c.after) : "", 16, true) + "\n");
    }
    out.write(std::to_string(changed) + " changed, " + std::to_string(added) + " added, " +
              std::to_string(removed) + " removed, " + std::to_string(d.unchanged) +
              " unchanged\n");
  }
  return flush_output(out);
}

}  // namespace tarvo::app
