#include "app/run/run_output.h"

#include "app/show/printable.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

// A JSON string as dump_json writes it: printable ASCII other than the quote and the
// backslash stands for itself; anything else (escapes, UTF-8, bytes that are not UTF-8) goes
// through the JSON library.
void append_json_text(std::string& line, std::string_view s) {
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

std::vector<TableColumn> row_columns() {
  return {{"employee", Align::text},
          {"loan", Align::text},
          {"concept", Align::text},
          {"amount", Align::money}};
}

void csv_row(std::string& line, std::string_view period_csv, std::string_view employee,
             std::string_view loan, std::string_view concept_code, double amount) {
  line += period_csv;
  line += csv_field(employee);
  line += ',';
  line += csv_field(loan);
  line += ',';
  line += csv_field(concept_code);
  line += ',';
  line += format_real(amount);
  line += '\n';
}

// The object dump_json would write, key by key, without building it.
void json_row(std::string& line, std::string_view period_json, std::string_view employee,
              std::string_view loan, std::string_view concept_code, double amount) {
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
  line += '}';
}

std::vector<std::string> table_cells(std::string_view employee, std::string_view loan,
                                     std::string_view concept_code, double amount) {
  return {printable(employee), printable(loan), printable(concept_code), format_money(amount)};
}

}  // namespace

RowText::RowText(Format f, std::string_view period)
    : f_(f),
      period_csv_(csv_field(period) + ","),
      period_json_(dump_json(Json(std::string(period)), -1)),
      shape_(row_columns()) {}

void RowText::row(std::string& to, std::span<Table::Width> widths, std::string_view employee,
                  std::string_view loan, std::string_view concept_code, double amount) const {
  switch (f_) {
    case Format::table:
      shape_.prepare(table_cells(employee, loan, concept_code, amount), widths, to);
      break;
    case Format::csv:
      csv_row(to, period_csv_, employee, loan, concept_code, amount);
      break;
    case Format::json:
      to += ",\n";
      json_row(to, period_json_, employee, loan, concept_code, amount);
      break;
  }
}

RunOutput::RunOutput(Output& out, Format f) : out_(out), f_(f), table_(row_columns()) {}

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
      out_.write("period,employee,loan,concept,amount\n");
      period_csv_ = csv_field(period) + ",";
      break;
    case Format::json: {
      Json head = {{"period", std::string(period)},
                   {"payroll_type", std::string(type)},
                   {"first_day", std::string(first)},
                   {"last_day", std::string(last)}};
      std::string h = dump_json(head, -1);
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
      table_.add(table_cells(employee, loan, concept_code, amount));
      break;
    case Format::csv:
      line_.clear();
      csv_row(line_, period_csv_, employee, loan, concept_code, amount);
      out_.write(line_);
      break;
    case Format::json:
      line_ = rows_ ? ",\n" : "\n";
      json_row(line_, period_json_, employee, loan, concept_code, amount);
      out_.write(line_);
      break;
  }
  ++rows_;
  tally(concept_code, amount);
}

void RunOutput::made(std::string_view text, std::size_t rows,
                     std::span<const Table::Width> widths) {
  if (rows == 0) return;
  switch (f_) {
    case Format::table:
      table_.add_held(text, widths, rows);
      break;
    case Format::csv:
      out_.write(text);
      break;
    case Format::json:
      out_.write(rows_ ? text : text.substr(1));  // the run's first row: no comma before it
      break;
  }
  rows_ += rows;
}

void RunOutput::tally(std::string_view concept_code, double amount) {
  auto t = totals_.find(concept_code);
  if (t == totals_.end()) t = totals_.emplace(std::string(concept_code), Totals{}).first;
  ++t->second.rows;
  t->second.amount += amount;
  if (f_ == Format::table) t->second.exact.add(amount);
}

bool RunOutput::rows_only() {
  return f_ != Format::table || table_.write(out_);
}

bool RunOutput::end(const RunSummary& summary) {
  // The loans called, which a run of the first release did not keep.
  const std::string loans = summary.loans_kept() ? std::to_string(summary.loans()) : "null";
  switch (f_) {
    case Format::table: {
      if (!table_.write(out_)) return false;
      Table t({{"concept", Align::text}, {"rows", Align::count}, {"amount", Align::money}});
      for (const auto& [c, tot] : totals_) {
        t.add({printable(c), std::to_string(tot.rows), format_money(tot.exact)});
      }
      out_.write("\ntotals\n");
      if (!t.write(out_)) return false;
      out_.write((summary.loans_kept() ? count_of(summary.loans(), "loan") + ", " : "") +
                 count_of(rows_, "row") + "\n" + kTableNote + "\n\n" + summary.text());
      break;
    }
    case Format::csv:
      break;
    case Format::json: {
      Json jt = Json::array();
      for (const auto& [c, t] : totals_) {
        jt.push_back({{"concept", c}, {"rows", t.rows}, {"amount", real_json(t.amount)}});
      }
      out_.write(std::string(rows_ ? "\n" : "") + "],\"totals\":" + dump_json(jt, -1) +
                 ",\"loans\":" + loans + ",\"summary\":" + dump_json(summary.json(), -1) + "}\n");
      break;
    }
  }
  return true;
}

}  // namespace tarvo::app
