#include "app/month/run_diff.h"

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/key_names.h"
#include "app/month/run_history.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/table.h"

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

// A word of the office as a listing's value: none for a key without one.
Cell word_cell(std::string_view word) {
  return word.empty() ? Cell() : Cell(word);
}

// The table shows the office's words beside the keys; CSV and JSON carry them after the
// columns they have always had, so that a script reading those by place reads them still.
// Each only when the book keeps any.
std::vector<ListColumn<RowChange>> change_columns(const KeyWords& w) {
  using Cols = std::vector<ListColumn<RowChange>>;
  const auto name = [&w](const RowChange& c) { return word_cell(w.name(c.employee)); };
  const auto description = [&w](const RowChange& c) {
    return word_cell(w.description(c.concept_code));
  };
  Cols cols = {
      {{"change", Align::text, 7}, [](const RowChange& c) { return Cell(kind_name(c.kind)); }},
      {{"employee", Align::text, 19}, [](const RowChange& c) { return Cell(c.employee); }},
  };
  if (w.names()) cols.push_back({{"name"}, name, in_table});
  cols.push_back({{"loan", Align::text, 19}, [](const RowChange& c) { return Cell(c.loan); }});
  cols.push_back(
      {{"concept", Align::text, 6}, [](const RowChange& c) { return Cell(c.concept_code); }});
  if (w.descriptions()) cols.push_back({{"description"}, description, in_table});
  cols.push_back({{"before", Align::money, 15}, [](const RowChange& c) { return Cell(c.before); }});
  cols.push_back({{"after", Align::money, 14}, [](const RowChange& c) { return Cell(c.after); }});
  if (w.names()) cols.push_back({{"employee_name"}, name, in_machine});
  if (w.descriptions()) cols.push_back({{"concept_description"}, description, in_machine});
  return cols;
}

}  // namespace

Result<void> show_diff(const DiffOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  out.money_style(book_money_style(*db));  // the tables show money in the book's way
  Stmt p(db->get(), "SELECT 1 FROM periods WHERE id = ?1");
  p.bind(1, std::string_view(a.period));
  if (!p.step()) return bad_input(a.book + ": unknown period " + quote_value(a.period));
  const RunDiff d = diff_last_run(*db, a.period);
  if (!d.current) {
    return bad_input(a.book + ": period " + quote_value(a.period) + " has no run");
  }
  const KeyWords words = KeyWords::as_asked(*db);
  Listing<RowChange> listing(out, a.format, change_columns(words));
  // JSON: the changes written as they come, inside the diff's object.
  const auto doc = [&](Json unchanged) {
    Json j = {{"period", a.period},
              {"run", d.current->id ? Json(d.current->id) : Json(nullptr)},
              {"replaced", d.replaced ? Json(d.replaced->id) : Json(nullptr)},
              {"changes", ListingForm::kRowsHere}};
    if (!unchanged.is_null()) j["unchanged"] = std::move(unchanged);
    return j;
  };
  // The document goes out as the merge finds each change: a book that fails midway leaves it
  // unfinished, and the command fails.
  if (listing.format() == Format::json) {
    listing.json_inside(doc(nullptr));
    std::size_t unchanged = 0;
    if (d.replaced) {
      unchanged = each_row_change(*db, a.period, d.replaced->id,
                                  [&listing](const RowChange& c) { listing.add(c); });
    }
    listing.finish();
    out.write(listing.json_tail(doc(unchanged)));
    return flush_output(out);
  }
  if (listing.format() == Format::table) {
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
  }
  std::size_t added = 0, removed = 0, changed = 0, unchanged = 0;
  if (d.replaced) {
    unchanged = each_row_change(*db, a.period, d.replaced->id, [&](const RowChange& c) {
      (c.kind == RowChange::Kind::added     ? added
       : c.kind == RowChange::Kind::removed ? removed
                                            : changed)++;
      listing.add(c);
    });
  }
  if (!listing.finish()) return table_failure();
  if (listing.format() == Format::table) {
    out.write(std::to_string(changed) + " changed, " + std::to_string(added) + " added, " +
              std::to_string(removed) + " removed, " + std::to_string(unchanged) + " unchanged\n");
  }
  return flush_output(out);
}

}  // namespace tarvo::app
