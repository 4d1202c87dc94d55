#include "app/month/loan_statement.h"

#include <new>
#include <utility>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/key_names.h"
#include "app/book_guard.h"
#include "app/month/statement_rows.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// What the table shows for a concept the loan was not charged in the period: the reason its
// call kept, in the words explain and results use.
std::string not_charged_words(const StatementRow& r, const StatementConcept& c) {
  if (c.reason) return std::string(reason_words(*c.reason));
  if (!r.called) return r.retired ? "retired" : "not called";
  return "not charged (its reason not kept)";
}

// A word of the office as a listing's value: none for a key without one.
Cell word_cell(std::string_view word) {
  return word.empty() ? Cell() : Cell(word);
}

// The columns of a statement's rows, once for every form: the employee (in the table, its
// name beside it) and loan, the period and its state, each concept's amount (in the table,
// the reason when not charged), code and reason key, and the ledger and last interest date
// before and after. CSV and JSON carry the office's words after all of these, so that a
// script reading the columns by place reads them still: employee_name, and each concept
// code's description; each only when the book keeps any.
std::vector<ListColumn<StatementRow>> row_columns(const KeyWords& w) {
  using Row = StatementRow;
  const auto money = [](std::optional<double> Row::*field) {
    return [field](const Row& r) { return Cell(r.*field); };
  };
  const auto date = [](std::optional<std::string> Row::*field) {
    return [field](const Row& r) { return Cell(r.*field); };
  };
  const auto name = [&w](const Row& r) { return word_cell(w.name(r.employee)); };
  std::vector<ListColumn<Row>> cols = {
      {{"employee"}, [](const Row& r) { return Cell(r.employee); }}};
  if (w.names()) cols.push_back({{"name"}, name, in_table});
  const std::vector<ListColumn<Row>> more = {
      {{"loan"}, [](const Row& r) { return Cell(r.loan); }},
      {{"period"}, [](const Row& r) { return Cell(r.period); }},
      {{"first_day"}, [](const Row& r) { return Cell(r.first_day); }, in_machine},
      {{"last_day"}, [](const Row& r) { return Cell(r.last_day); }, in_machine},
      {{"state"}, [](const Row& r) { return Cell(r.state); }},
      {{"rows", Align::count}, [](const Row& r) { return Cell(r.rows); }, in_machine},
  };
  cols.insert(cols.end(), more.begin(), more.end());
  for (std::size_t i = 0; i < std::size(kConcepts); ++i) {
    const std::string key(concept_key(kConcepts[i]));
    cols.push_back({{key, Align::money},
                    [i](const Row& r) {
                      const StatementConcept& c = r.concepts[i];
                      if (c.amount) return Cell(*c.amount);
                      if (r.state == "never run") return Cell();
                      return Cell().shown_as(not_charged_words(r, c));
                    },
                    everywhere,
                    "-"});
    cols.push_back(
        {{key + "_concept"}, [i](const Row& r) { return Cell(r.concepts[i].code); }, in_machine});
    cols.push_back({{key + "_reason"},
                    [i](const Row& r) {
                      const std::optional<std::int32_t>& why = r.concepts[i].reason;
                      return why ? Cell(reason_key(*why)) : Cell();
                    },
                    in_machine});
  }
  cols.push_back({{"balance_before", Align::money}, money(&Row::balance_before), everywhere, "-"});
  cols.push_back({{"balance_after", Align::money}, money(&Row::balance_after), everywhere, "-"});
  cols.push_back(
      {{"amortizado_before", Align::money}, money(&Row::amortizado_before), everywhere, "-"});
  cols.push_back(
      {{"amortizado_after", Align::money}, money(&Row::amortizado_after), everywhere, "-"});
  cols.push_back({{"last_interest_before"}, date(&Row::interest_before), everywhere, "-"});
  cols.push_back({{"last_interest_after"}, date(&Row::interest_after), everywhere, "-"});
  if (w.names()) cols.push_back({{"employee_name"}, name, in_machine});
  for (std::size_t i = 0; w.descriptions() && i < std::size(kConcepts); ++i) {
    cols.push_back({{std::string(concept_key(kConcepts[i])) + "_concept_description"},
                    [&w, i](const Row& r) {
                      const std::optional<std::string>& code = r.concepts[i].code;
                      return code ? word_cell(w.description(*code)) : Cell();
                    },
                    in_machine});
  }
  return cols;
}

// The totals of each concept code: its rows, and their exact sum (to the cent in the table);
// the code's description beside it in the table, after the sum in JSON, when the book keeps
// any.
using TotalRow = ConceptTotals::value_type;
std::vector<ListColumn<TotalRow>> total_columns(const KeyWords& w) {
  const auto description = [&w](const TotalRow& t) { return word_cell(w.description(t.first)); };
  std::vector<ListColumn<TotalRow>> cols = {
      {{"concept"}, [](const TotalRow& t) { return Cell(t.first); }}};
  if (w.descriptions()) cols.push_back({{"description"}, description, in_table});
  cols.push_back({{"rows", Align::count}, [](const TotalRow& t) { return Cell(t.second.rows); }});
  cols.push_back({{"amount", Align::money}, [](const TotalRow& t) {
                    return Cell(t.second.amount.value()).shown_as(format_money(t.second.amount));
                  }});
  if (w.descriptions()) cols.push_back({{"concept_description"}, description, in_machine});
  return cols;
}

// The totals as a table, or as the JSON array of them.
bool write_totals(Output& out, Format f, const KeyWords& w, const ConceptTotals& totals,
                  Json* json) {
  Listing<TotalRow> listing(out, f, total_columns(w));
  if (json) listing.keep_json();
  for (const TotalRow& t : totals) listing.add(t);
  if (json) {
    *json = std::move(listing.json());
    return true;
  }
  return listing.finish();
}

struct Statement {
  std::vector<LoanStatement> loans;
  ConceptTotals totals;  // of every loan shown
  KeyWords words;        // the office's, shown beside the keys
};

// "E-01", or "E-01 (Ana Ruiz)" when the employee has a name.
std::string employee_words(const KeyWords& w, const std::string& employee) {
  const std::string_view name = w.name(employee);
  return printable(employee) + (name.empty() ? "" : " (" + printable(name) + ")");
}

Result<void> write_table(const StatementOptions& o, const Statement& s, Output& out) {
  for (const LoanStatement& l : s.loans) {
    out.write("loan " + printable(l.loan) + ", employee " + employee_words(s.words, l.employee) +
              ", payroll type " + printable(l.payroll_type) + "\n\n");
    Listing<StatementRow> listing(out, Format::table, row_columns(s.words));
    for (const StatementRow& r : l.rows) listing.add(r);
    if (!listing.finish()) return table_failure();
    out.write("\ntotals of loan " + printable(l.loan) + "\n");
    if (!write_totals(out, Format::table, s.words, l.totals, nullptr)) return table_failure();
    out.write("\n");
  }
  if (o.employee) {
    out.write("totals of employee " + employee_words(s.words, *o.employee) + ", " +
              count_of(s.loans.size(), "loan") + "\n");
    if (!write_totals(out, Format::table, s.words, s.totals, nullptr)) return table_failure();
    out.write("\n");
  }
  out.write(std::string(kTableNote) + "\n");
  return flush_output(out);
}

Json json_word(std::string_view word) {
  return word.empty() ? Json(nullptr) : Json(std::string(word));
}

Result<void> write_json(const StatementOptions& o, const Statement& s, Output& out) {
  Json j = Json::object();
  if (o.loan) j["loan"] = *o.loan;
  if (o.employee) j["employee"] = *o.employee;
  if (o.employee && s.words.names()) j["employee_name"] = json_word(s.words.name(*o.employee));
  j["from"] = o.from ? Json(*o.from) : Json(nullptr);
  j["to"] = o.to ? Json(*o.to) : Json(nullptr);
  Json loans = Json::array();
  for (const LoanStatement& l : s.loans) {
    Listing<StatementRow> listing(out, Format::json, row_columns(s.words));
    listing.keep_json();
    for (const StatementRow& r : l.rows) listing.add(r);
    Json loan = {{"loan", l.loan}, {"employee", l.employee}, {"payroll_type", l.payroll_type}};
    if (s.words.names()) loan["employee_name"] = json_word(s.words.name(l.employee));
    loan["periods"] = std::move(listing.json());
    write_totals(out, Format::json, s.words, l.totals, &loan["totals"]);
    loans.push_back(std::move(loan));
  }
  j["loans"] = std::move(loans);
  write_totals(out, Format::json, s.words, s.totals, &j["totals"]);
  out.write(dump_json(j, 2) + "\n");
  return flush_output(out);
}

// For the office's spreadsheet: in the book's locale.
Result<void> write_csv(const Statement& s, const CsvStyle& style, Output& out) {
  Listing<StatementRow> listing(out, Format::csv, row_columns(s.words), style);
  for (const LoanStatement& l : s.loans) {
    for (const StatementRow& r : l.rows) listing.add(r);
  }
  listing.finish();
  if (listing.refusal()) return failure_of("statement", *listing.refusal());
  return flush_output(out);
}

// unknown loan "pr-0001" (did you mean PR-0001? the book tells capitals from small letters).
Failure unknown(const StatementOptions& o, const std::string& what, const std::string& typed,
                const std::vector<std::string>& known) {
  const std::string near = o.meant ? o.meant(typed, known) : std::string();
  std::string msg = o.book + ": unknown " + what + " " + quote_value(typed);
  if (!near.empty()) {
    const auto upper = [](std::string s) {
      for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      return s;
    };
    msg += " (did you mean " + printable(near) + "?" +
           (upper(near) == upper(typed) ? " the book tells capitals from small letters" : "") + ")";
  }
  return bad_input(msg);
}

std::vector<std::string> column_texts(Db& db, const char* sql) {
  std::vector<std::string> out;
  Stmt q(db.get(), sql);
  while (q.step()) out.emplace_back(q.text(0));
  return out;
}

// The loans the statement is of: the one named, or the employee's, by key.
Result<std::vector<std::string>> statement_loans(Db& db, const StatementOptions& o) {
  if (o.loan) {
    Stmt q(db.get(), "SELECT 1 FROM loans WHERE loan = ?1");
    q.bind(1, std::string_view(*o.loan));
    if (!q.step()) {
      return unknown(o, "loan", *o.loan, column_texts(db, "SELECT loan FROM loans ORDER BY loan"));
    }
    return std::vector<std::string>{*o.loan};
  }
  std::vector<std::string> loans;
  Stmt q(db.get(), "SELECT loan FROM loans WHERE employee = ?1 ORDER BY loan");
  q.bind(1, std::string_view(*o.employee));
  while (q.step()) loans.emplace_back(q.text(0));
  if (loans.empty()) {
    return unknown(o, "employee", *o.employee,
                   column_texts(db, "SELECT DISTINCT employee FROM loans ORDER BY employee"));
  }
  return loans;
}

// The days from --from's period to --to's.
Result<StatementSpan> statement_span(Db& db, const StatementOptions& o) {
  StatementSpan span;
  std::optional<std::string> to_first;
  for (const auto& [id, day] : {std::pair{&o.from, &span.first_day}, {&o.to, &span.last_day}}) {
    if (!*id) continue;
    Stmt q(db.get(), "SELECT first_day, last_day FROM periods WHERE id = ?1");
    q.bind(1, std::string_view(**id));
    if (!q.step()) {
      return unknown(o, "period", **id, column_texts(db, "SELECT id FROM periods ORDER BY id"));
    }
    *day = std::string(q.text(id == &o.from ? 0 : 1));
  }
  if (span.first_day && span.last_day && *span.first_day > *span.last_day) {
    return bad_input(o.book + ": --from " + quote_value(*o.from) + " begins after --to " +
                     quote_value(*o.to) + " ends");
  }
  return span;
}

Result<void> statement(const StatementOptions& o, Output& out) {
  Result<Db> db = open_book(o.book, false);
  if (!db) return db.failure();
  out.money_style(book_money_style(*db));  // the tables show money in the book's way
  const Result<std::vector<std::string>> loans = statement_loans(*db, o);
  if (!loans) return loans.failure();
  const Result<StatementSpan> span = statement_span(*db, o);
  if (!span) return span.failure();
  Statement s;
  s.words = KeyWords::as_asked(*db);
  for (const std::string& loan : *loans) {
    s.loans.push_back(loan_statement(*db, loan, *span, s.totals));
  }
  switch (o.format) {
    case Format::table:
      return write_table(o, s, out);
    case Format::csv:
      return write_csv(s, book_csv_style(*db), out);
    case Format::json:
      return write_json(o, s, out);
  }
  return {};
}

}  // namespace

Result<void> show_statement(const StatementOptions& o, Output& out) noexcept {
  return guard_book(o.book, [&] { return statement(o, out); });
}

}  // namespace tarvo::app
