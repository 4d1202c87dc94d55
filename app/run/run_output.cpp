/*
 * Writes a run's rows as a table, CSV or JSON. begin() comes first, as it prepares the period text
 * that CSV and JSON rows repeat; then rows arrive singly through row() or as finished text through
 * made(), in the form RowText::row() builds. Table rows gather in table_ until rows_only() or
 * end() writes them, and CSV rows may wait in held_, which is flushed before later output. rows_
 * counts what has been passed on, and so decides JSON commas and the row numbers in CSV messages.
 */
#include "app/run/run_output.h"

#include "app/show/printable.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

// The most CSV text row() holds before it writes it, whoever calls it.
constexpr std::size_t kHeldBytes = 64 * 1024;

// A JSON string as dump_json writes it: printable ASCII other than the quote and the
// backslash stands for itself; anything else (escapes, UTF-8, bytes that are not UTF-8) goes
// through the JSON library.
void append_json_text(std::string& line, std::string_view s) {
  // The first character that needs care sends the whole string to the library. Nothing has been
  // appended by then, so line never holds half a string.
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      line += dump_json(Json(std::string(s)), -1);
      return;
    }
  }
  line += '"';
  line += s;
  line += '"';
}

// Cells are matched to columns by place, so the optional columns here must keep the order and
// conditions of table_cells(). RowText and RunOutput both build their tables from this list, which
// lets widths measured by one serve the other.
std::vector<TableColumn> row_columns(const KeyWords& words) {
  std::vector<TableColumn> c = {{"employee", Align::text}};
  if (words.names()) c.push_back({"name", Align::text});
  c.push_back({"loan", Align::text});
  c.push_back({"concept", Align::text});
  if (words.descriptions()) c.push_back({"description", Align::text});
  c.push_back({"amount", Align::money});
  return c;
}

// The CSV's header: the columns a script has always read, in their places, and the office's
// words after them when the book keeps any.
std::string csv_head(const KeyWords& words, char d) {
  // The delimiter goes before each name except the first, which finds head empty: with ';' the
  // line starts "period;employee;loan". The optional names must follow the order in which
  // csv_row() appends their values.
  std::string head;
  for (const char* c : {"period", "employee", "loan", "concept", "amount"}) {
    head += (head.empty() ? "" : std::string(1, d)) + c;
  }
  if (words.names()) head += std::string(1, d) + "employee_name";
  if (words.descriptions()) head += std::string(1, d) + "concept_description";
  return head + "\n";
}

// period_csv already ends with the delimiter, so none is added before the employee. It is the same
// for the whole run and is therefore quoted once, not for each row.
void csv_row(std::string& line, const CsvStyle& csv, std::string_view period_csv,
             const KeyWords& words, std::string_view employee, std::string_view loan,
             std::string_view concept_code, double amount) {
  line += period_csv;
  append_csv_field(line, employee, csv.delimiter);
  line += csv.delimiter;
  append_csv_field(line, loan, csv.delimiter);
  line += csv.delimiter;
  append_csv_field(line, concept_code, csv.delimiter);
  line += csv.delimiter;
  line += csv_real(amount, csv);
  if (words.names()) {
    line += csv.delimiter;
    line += csv_field(words.name(employee), csv.delimiter);
  }
  if (words.descriptions()) {
    line += csv.delimiter;
    line += csv_field(words.description(concept_code), csv.delimiter);
  }
  line += '\n';
}

// A word of the office after its key in a JSON row: null for a key without one.
void append_json_word(std::string& line, const char* key, std::string_view word) {
  // key is raw JSON text that brings its own leading comma, quotes and colon.
  line += key;
  if (word.empty()) {
    line += "null";
  } else {
    append_json_text(line, word);
  }
}

// The object dump_json would write, key by key, without building it.
void json_row(std::string& line, std::string_view period_json, const KeyWords& words,
              std::string_view employee, std::string_view loan, std::string_view concept_code,
              double amount) {
  // period_json is already a quoted JSON string. The object carries no separator of its own:
  // callers put the comma and line break before it.
  line += "{\"period\":";
  line += period_json;
  line += ",\"employee\":";
  append_json_text(line, employee);
  line += ",\"loan\":";
  append_json_text(line, loan);
  line += ",\"concept\":";
  append_json_text(line, concept_code);
  line += ",\"amount\":";
  line += dump_json(real_json(amount), -1);
  if (words.names()) append_json_word(line, ",\"employee_name\":", words.name(employee));
  if (words.descriptions()) {
    append_json_word(line, ",\"concept_description\":", words.description(concept_code));
  }
  line += '}';
}

// Must give one cell for each column of row_columns(), in the same order and under the same two
// conditions.
std::vector<std::string> table_cells(const KeyWords& words, std::string_view employee,
                                     std::string_view loan, std::string_view concept_code,
                                     double amount) {
  std::vector<std::string> cells = {printable(employee)};
  if (words.names()) cells.push_back(printable(words.name(employee)));
  cells.push_back(printable(loan));
  cells.push_back(printable(concept_code));
  if (words.descriptions()) cells.push_back(printable(words.description(concept_code)));
  cells.push_back(format_money(amount));
  return cells;
}

}  // namespace

// period_csv_ is built from csv_, not from the moved-from parameter, so csv_ has to be declared
// before it in the class: members are initialized in declaration order.
RowText::RowText(Format f, std::string_view period, const KeyWords& words, CsvStyle csv,
                 MoneyStyle money)
    : f_(f),
      words_(words),
      csv_(std::move(csv)),
      period_csv_(csv_field(period, csv_.delimiter) + csv_.delimiter),
      period_json_(dump_json(Json(std::string(period)), -1)),
      shape_(row_columns(words), std::move(money)) {}

// Appends to the caller's buffer without clearing it, so many rows can be gathered for one call of
// made(). Only the table form uses widths.
void RowText::row(std::string& to, std::span<Table::Width> widths, std::string_view employee,
                  std::string_view loan, std::string_view concept_code, double amount) const {
  switch (f_) {
    case Format::table:
      shape_.prepare(table_cells(words_, employee, loan, concept_code, amount), widths, to);
      break;
    case Format::csv:
      csv_row(to, csv_, period_csv_, words_, employee, loan, concept_code, amount);
      break;
    case Format::json:
      // Each row brings a leading comma, even the first, because this object can't know whether
      // earlier rows exist; made() drops it for the run's first row.
      to += ",\n";
      json_row(to, period_json_, words_, employee, loan, concept_code, amount);
      break;
  }
}

RunOutput::RunOutput(Output& out, Format f, const KeyWords& words, CsvStyle csv)
    : out_(out),
      f_(f),
      words_(words),
      csv_(std::move(csv)),
      table_(row_columns(words), out.money_style()) {
  // Only CSV goes through an encoder. A constructor can't return a failure, so one from opening
  // the encoder is kept in refusal_.
  if (f_ != Format::csv) return;
  Result<CsvEncoder> enc = CsvEncoder::open(csv_.encoding);
  if (enc) {
    encoder_.emplace(std::move(*enc));
  } else {
    refusal_ = enc.failure();
  }
}

void RunOutput::write_csv(std::string_view line, std::size_t rows) {
  // After a refusal later text is dropped, so refusal_ keeps the first failure.
  if (refusal_) return;
  // UTF-8 refuses nothing: no words of where, no copy, for each of the run's rows.
  if (encoder_->as_is()) {
    out_.write(line);
    return;
  }
  // Names the place for a failure message, counting rows from 1. With 10 rows already passed on, a
  // piece of 3 is "CSV rows 11 to 13", which is right only while rows_ is raised after the write.
  const std::string where =
      rows == 0   ? std::string("the CSV header")
      : rows == 1 ? "CSV row " + std::to_string(rows_ + 1)
                  : "CSV rows " + std::to_string(rows_ + 1) + " to " + std::to_string(rows_ + rows);
  if (Result<void> w = encoder_->write(out_, line, where); !w) refusal_ = w.failure();
}

void RunOutput::begin(std::string_view period, std::string_view type, std::string_view first,
                      std::string_view last, bool dry_run) {
  period_ = period;
  switch (f_) {
    case Format::table:
      out_.write("period " + printable(period) + ": " + printable(first) + " to " +
                 printable(last) + ", payroll type " + printable(type) + "\n" +
                 (dry_run ? std::string(kDryRunHead) + "\n" : "") + "\n");
      break;
    case Format::csv:
      write_csv(csv_head(words_, csv_.delimiter), 0);
      period_csv_ = csv_field(period, csv_.delimiter) + csv_.delimiter;
      break;
    case Format::json: {
      Json head = {{"period", std::string(period)},
                   {"payroll_type", std::string(type)},
                   {"first_day", std::string(first)},
                   {"last_day", std::string(last)}};
      std::string h = dump_json(head, -1);
      // The object stays open so that the rows can follow as its next member; end() closes the
      // array and adds the brace taken off here.
      h.pop_back();  // the closing brace
      out_.write(h + ",\"rows\":[");
      period_json_ = dump_json(Json(std::string(period)), -1);
      break;
    }
  }
}

void RunOutput::row(std::string_view employee, std::string_view loan, std::string_view concept_code,
                    double amount) {
  switch (f_) {
    case Format::table:
      table_.add(table_cells(words_, employee, loan, concept_code, amount));
      break;
    case Format::csv:
      if (encoder_->as_is()) {  // UTF-8 refuses nothing: the loan's rows written together
        csv_row(held_, csv_, period_csv_, words_, employee, loan, concept_code, amount);
        // The limit is checked after a row is added, so held_ can exceed it by part of one row.
        if (held_.size() >= kHeldBytes) write_held();
        break;
      }
      line_.clear();
      csv_row(line_, csv_, period_csv_, words_, employee, loan, concept_code, amount);
      write_csv(line_, 1);
      break;
    case Format::json:
      // The comma belongs to the row that follows, so the first row gets only a line break. This
      // needs rows_ to be raised after the switch.
      line_ = rows_ ? ",\n" : "\n";
      json_row(line_, period_json_, words_, employee, loan, concept_code, amount);
      out_.write(line_);
      break;
  }
  ++rows_;
  tally(concept_code, amount);
}

// Bypasses the encoder, which is right because row() fills held_ only when the encoder passes text
// through as it is.
void RunOutput::write_held() {
  if (held_.empty()) return;
  out_.write(held_);
  held_.clear();
}

// Rows held by row() came earlier, so they are written first to keep the order. This adds to rows_
// but not to totals_: the amounts of these rows reach the totals only through tally().
void RunOutput::made(std::string_view text, std::size_t rows,
                     std::span<const Table::Width> widths) {
  write_held();
  if (rows == 0) return;
  switch (f_) {
    case Format::table:
      table_.add_held(text, widths, rows);
      break;
    case Format::csv:
      write_csv(text, rows);
      break;
    case Format::json:
      // The text starts with ",\n" from RowText::row(), so dropping one character leaves the line
      // break that row() would write for a first row.
      out_.write(rows_ ? text : text.substr(1));  // the run's first row: no comma before it
      break;
  }
  rows_ += rows;
}

// Looks the concept up by view first, so a key string is built only when a concept is new.
void RunOutput::tally(std::string_view concept_code, double amount) {
  auto t = totals_.find(concept_code);
  if (t == totals_.end()) t = totals_.emplace(std::string(concept_code), Totals{}).first;
  ++t->second.rows;
  t->second.amount += amount;
  // The table prints its totals from exact, while JSON reports the plain sum in amount, so exact
  // is fed for tables only.
  if (f_ == Format::table) t->second.exact.add(amount);
}

// Ends the output with the rows alone, without totals or summary. False comes only from a table
// that could not be written.
bool RunOutput::rows_only() {
  write_held();
  return f_ != Format::table || table_.write(out_);
}

bool RunOutput::end(const RunSummary& summary) {
  write_held();
  // The loans called, which a run of the first release did not keep.
  const std::string loans = summary.loans_kept() ? std::to_string(summary.loans()) : "null";
  switch (f_) {
    case Format::table: {
      if (!table_.write(out_)) return false;
      const bool described = words_.descriptions();
      // The same condition adds the description heading here and its cell in the loop below; the
      // two must change together.
      std::vector<TableColumn> heads = {{"concept", Align::text}};
      if (described) heads.push_back({"description", Align::text});
      heads.push_back({"rows", Align::count});
      heads.push_back({"amount", Align::money});
      Table t(std::move(heads), out_.money_style());
      for (const auto& [c, tot] : totals_) {
        std::vector<std::string> cells = {printable(c)};
        if (described) cells.push_back(printable(words_.description(c)));
        cells.push_back(std::to_string(tot.rows));
        cells.push_back(format_money(tot.exact));
        t.add(cells);
      }
      out_.write("\ntotals\n");
      if (!t.write(out_)) return false;
      out_.write((summary.loans_kept() ? count_of(summary.loans(), "loan") + ", " : "") +
                 count_of(rows_, "row") +
                 (summary.retired() ? "; " + count_of(summary.retired(), "loan") +
                                          " left out, retired from this period or an earlier one"
                                    : "") +
                 "\n" + kTableNote + "\n\n" + summary.text());
      break;
    }
    case Format::csv:
      break;
    case Format::json: {
      Json jt = Json::array();
      for (const auto& [c, t] : totals_) {
        Json total = {{"concept", c}, {"rows", t.rows}, {"amount", real_json(t.amount)}};
        if (words_.descriptions()) {
          const std::string_view d = words_.description(c);
          // A concept without a description is null here, as it is in the rows.
          total["concept_description"] = d.empty() ? Json(nullptr) : Json(std::string(d));
        }
        jt.push_back(std::move(total));
      }
      // Closes the array and the object that begin() left open. Without rows the array reads "[]";
      // otherwise the bracket goes on a line of its own.
      out_.write(std::string(rows_ ? "\n" : "") + "],\"totals\":" + dump_json(jt, -1) +
                 ",\"loans\":" + loans + ",\"summary\":" + dump_json(summary.json(), -1) + "}\n");
      break;
    }
  }
  return true;
}

}  // namespace tarvo::app
