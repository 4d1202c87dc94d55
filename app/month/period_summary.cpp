#include "app/month/period_summary.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/key_names.h"
#include "app/run/current_run.h"
#include "app/run/row_kinds.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

struct Tally {
  std::int64_t rows = 0;
  ExactSum amount;
  void add(double v) {
    ++rows;
    amount.add(v);
  }
};

struct SummedPeriod {
  std::string id, payroll_type, first_day, last_day, state;
};

// One line of the summary: what it is of, and its rows by kind and in all.
struct Line {
  std::string key;
  const SummedPeriod* period = nullptr;  // by period: the period
  std::array<Tally, kRowKinds> kinds;
  Tally all;
  bool total = false;  // the table's last line, of every line
};

// The days --from and --to stand for: from the first day of one to the last day of the other.
struct Range {
  std::optional<std::string> first, last;
};

Result<std::optional<std::string>> day_of(Db& db, const SummaryOptions& o,
                                          const std::optional<std::string>& period,
                                          const char* column) {
  if (!period) return std::optional<std::string>();
  Stmt q(db.get(), std::string("SELECT ") + column + " FROM periods WHERE id = ?1");
  q.bind(1, std::string_view(*period));
  if (!q.step()) return bad_input(o.book + ": unknown period " + quote_value(*period));
  return std::optional<std::string>(std::string(q.text(0)));
}

Result<Range> range_of(Db& db, const SummaryOptions& o) {
  const auto first = day_of(db, o, o.from, "first_day");
  if (!first) return first.failure();
  const auto last = day_of(db, o, o.to, "last_day");
  if (!last) return last.failure();
  if (*first && *last && **last < **first) {
    return bad_input(o.book + ": --to " + quote_value(*o.to) + " ends (" + **last +
                     ") before --from " + quote_value(*o.from) + " begins (" + **first + ")");
  }
  return Range{*first, *last};
}

// The periods summed, in the order of their last days; the others counted for the note.
struct Chosen {
  std::vector<SummedPeriod> periods;
  std::size_t open_left = 0, not_run = 0;
};

Chosen choose_periods(Db& db, const SummaryOptions& o, const Range& r) {
  Stmt q(db.get(),
         "SELECT p.id, p.payroll_type, p.first_day, p.last_day, c.id IS NOT NULL "
         "FROM periods p LEFT JOIN closes c ON c.period = p.id AND c.reopened_at IS NULL "
         "WHERE (?1 IS NULL OR p.last_day >= ?1) AND (?2 IS NULL OR p.last_day <= ?2) "
         "ORDER BY p.last_day, p.first_day, p.id");
  q.bind_or_null(1, r.first);
  q.bind_or_null(2, r.last);
  Chosen c;
  while (q.step()) {
    SummedPeriod p{std::string(q.text(0)), std::string(q.text(1)), std::string(q.text(2)),
                   std::string(q.text(3)), q.integer(4) ? "closed" : "open"};
    if (p.state == "open") {
      if (!current_run(db, p.id)) {
        ++c.not_run;
        continue;
      }
      if (!o.include_open) {
        ++c.open_left;
        continue;
      }
    }
    c.periods.push_back(std::move(p));
  }
  return c;
}

void tally(Line& line, const KindedRow& row) {
  line.kinds[static_cast<std::size_t>(row.kind)].add(row.amount);
  line.all.add(row.amount);
}

std::string key_of(SummaryBy by, const SummedPeriod& p, const KindedRow& row) {
  switch (by) {
    case SummaryBy::period:
      return p.id;
    case SummaryBy::concept_code:
      return std::string(row.concept_code);
    case SummaryBy::payroll_type:
      return p.payroll_type;
    case SummaryBy::employee:
      return std::string(row.employee);
  }
  return {};
}

// The lines, by period in the periods' order, otherwise by key in byte order; total: every
// row of them, for the table's last line.
std::vector<Line> sum_lines(Db& db, const SummaryOptions& o, const Chosen& chosen, Line& total) {
  std::vector<Line> by_period;
  std::map<std::string, Line> by_key;
  for (const SummedPeriod& p : chosen.periods) {
    if (o.by == SummaryBy::period) by_period.push_back({p.id, &p, {}, {}});
    for_each_kinded_row(db, p.id, [&](const KindedRow& row) {
      Line& line = o.by == SummaryBy::period ? by_period.back() : by_key[key_of(o.by, p, row)];
      for (Line* l : {&line, &total}) tally(*l, row);
    });
  }
  for (auto& [key, line] : by_key) {
    line.key = key;
    by_period.push_back(std::move(line));
  }
  return by_period;
}

// By employee a line for each of a million employees is not held: the total comes from a
// first pass over the rows as posted, then the rows are read again by employee and each
// employee's line is handed on once the next employee's rows begin.
Line total_of(Db& db, const Chosen& chosen) {
  Line total;
  total.key = "total";
  for (const SummedPeriod& p : chosen.periods) {
    for_each_kinded_row(db, p.id, [&](const KindedRow& row) { tally(total, row); });
  }
  return total;
}

void each_employee_line(Db& db, const Chosen& chosen, const std::function<void(const Line&)>& f) {
  std::vector<std::string> ids;
  for (const SummedPeriod& p : chosen.periods) ids.push_back(p.id);
  Line line;
  for_each_kinded_row_by_employee(db, ids, [&](const KindedRow& row) {
    if (line.all.rows > 0 && row.employee != line.key) {
      f(line);
      line = Line{};
    }
    if (line.all.rows == 0) line.key.assign(row.employee);
    tally(line, row);
  });
  if (line.all.rows > 0) f(line);
}

// A word of the office as a listing's value: none for a key without one.
Cell word_cell(std::string_view word) {
  return word.empty() ? Cell() : Cell(word);
}

Cell money(const Tally& t) {
  return Cell(t.amount.value()).shown_as(format_money(t.amount));
}

std::vector<ListColumn<Line>> key_columns(SummaryBy by) {
  auto text = [](auto part) {
    return [part](const Line& l) { return l.period ? Cell(part(*l.period)) : Cell(); };
  };
  switch (by) {
    case SummaryBy::period:
      return {
          {{"period"}, [](const Line& l) { return Cell(l.key); }},
          {{"payroll_type"}, text([](const SummedPeriod& p) { return p.payroll_type; })},
          {{"first_day"}, text([](const SummedPeriod& p) { return p.first_day; })},
          {{"last_day"}, text([](const SummedPeriod& p) { return p.last_day; })},
          {{"state"}, text([](const SummedPeriod& p) { return p.state; })},
      };
    case SummaryBy::concept_code:
      return {{{"concept"}, [](const Line& l) { return Cell(l.key); }}};
    case SummaryBy::payroll_type:
      return {{{"payroll_type"}, [](const Line& l) { return Cell(l.key); }}};
    case SummaryBy::employee:
      return {{{"employee"}, [](const Line& l) { return Cell(l.key); }}};
  }
  return {};
}

// The key's columns (an employee's name, a concept's description beside it in the table, when
// the book keeps any), then each kind's rows and amount (other only when some row is of no
// kind), then the line's rows and total; CSV and JSON carry the name or the description after
// the columns they have always had (employee_name, concept_description), as the other
// listings do.
std::vector<ListColumn<Line>> summary_columns(SummaryBy by, bool any_other, const KeyWords& w) {
  std::vector<ListColumn<Line>> cols = key_columns(by);
  std::optional<ListColumn<Line>> word;
  if (by == SummaryBy::employee && w.names()) {
    word = {{"name"}, [&w](const Line& l) { return l.total ? Cell() : word_cell(w.name(l.key)); }};
  } else if (by == SummaryBy::concept_code && w.descriptions()) {
    word = {{"description"},
            [&w](const Line& l) { return l.total ? Cell() : word_cell(w.description(l.key)); }};
  }
  if (word) cols.push_back({word->head, word->value, in_table});
  for (std::size_t k = 0; k < kRowKinds; ++k) {
    if (static_cast<RowKind>(k) == RowKind::other && !any_other) continue;
    const std::string name = row_kind_name(static_cast<RowKind>(k));
    cols.push_back(
        {{name + "_rows", Align::count}, [k](const Line& l) { return Cell(l.kinds[k].rows); }});
    cols.push_back({{name, Align::money}, [k](const Line& l) { return money(l.kinds[k]); }});
  }
  cols.push_back({{"rows", Align::count}, [](const Line& l) { return Cell(l.all.rows); }});
  cols.push_back({{"total", Align::money}, [](const Line& l) { return money(l.all); }});
  if (word) {
    const char* label = by == SummaryBy::employee ? "employee_name" : "concept_description";
    cols.push_back({{label}, word->value, in_machine});
  }
  return cols;
}

void note_left_out(const SummaryOptions& o, const Chosen& c, std::FILE* err) {
  std::string note = count_of(c.periods.size(), "period") + " summed";
  if (c.open_left) {
    note += "; " + count_of(c.open_left, "open period") + " left out (--include-open adds " +
            (c.open_left == 1 ? "it" : "them") + ")";
  }
  if (c.not_run) note += "; " + count_of(c.not_run, "period") + " not run (nothing to sum)";
  std::fprintf(err, "tarvo: %s: %s\n", printable(o.book).c_str(), note.c_str());
}

}  // namespace

Result<void> show_summary(const SummaryOptions& o, Output& out, std::FILE* err, bool quiet) {
  Result<Db> book = open_book(o.book, false);
  if (!book) return book.failure();
  Db& db = *book;
  out.money_style(book_money_style(db));  // the tables show money in the book's way
  const Result<Range> range = range_of(db, o);
  if (!range) return range.failure();
  const Chosen chosen = choose_periods(db, o, *range);
  Line total;
  total.key = "total";
  const bool by_employee = o.by == SummaryBy::employee;
  std::vector<Line> lines;
  if (by_employee) {
    total = total_of(db, chosen);
  } else {
    lines = sum_lines(db, o, chosen, total);
  }
  total.total = true;
  // A line has rows of "other" only if the total has.
  const bool any_other = total.kinds.back().rows > 0;
  const bool any_line = by_employee ? total.all.rows > 0 : !lines.empty();
  // Its CSV is for the office's spreadsheet: in the book's locale.
  const KeyWords words = KeyWords::as_asked(db);
  Listing<Line> listing(out, o.format, summary_columns(o.by, any_other, words), book_csv_style(db));
  if (by_employee) {
    each_employee_line(db, chosen, [&listing](const Line& l) { listing.add(l); });
  }
  for (const Line& l : lines) listing.add(l);
  if (o.format == Format::table && any_line) listing.add(total);
  if (!listing.finish()) return table_failure();
  if (listing.refusal()) return failure_of("summary", *listing.refusal());
  if (o.format == Format::table && any_line) out.write(std::string(kTableNote) + "\n");
  if (!quiet) note_left_out(o, chosen, err);
  return flush_output(out);
}

}  // namespace tarvo::app
