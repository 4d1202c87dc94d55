#include "app/run/run_output.h"

#include "app/printable.h"
#include "app/small_words.h"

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

}  // namespace

RunOutput::RunOutput(Output& out, Format f)
    : out_(out),
      f_(f),
      table_({{"employee", Align::text},
              {"loan", Align::text},
              {"concept", Align::text},
              {"amount", Align::money}}) {}

void RunOutput::begin(std::string_view period, std::string_view type, std::string_view first,
                      std::string_view last) {
  period_ = period;
  switch (f_) {
    case Format::table:
      out_.write("period " + printable(period) + ": " + printable(first) + " to " +
                 printable(last) + ", payroll type " + printable(type) + "\n\n");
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
      table_.add(
          {printable(employee), printable(loan), printable(concept_code), format_money(amount)});
      break;
    case Format::csv:
      line_ = period_csv_;
      line_ += csv_field(employee);
      line_ += ',';
      line_ += csv_field(loan);
      line_ += ',';
      line_ += csv_field(concept_code);
      line_ += ',';
      line_ += format_real(amount);
      line_ += '\n';
      out_.write(line_);
      break;
    case Format::json:
      // The object dump_json would write, key by key, without building it.
      line_ = rows_ ? ",\n{\"period\":" : "\n{\"period\":";
      line_ += period_json_;
      line_ += ",\"employee\":";
      append_json_text(line_, employee);
      line_ += ",\"loan\":";
      append_json_text(line_, loan);
      line_ += ",\"concept\":";
      append_json_text(line_, concept_code);
      line_ += ",\"amount\":";
      line_ += dump_json(real_json(amount), -1);
      line_ += '}';
      out_.write(line_);
      break;
  }
  ++rows_;
  Totals& t = totals_[std::string(concept_code)];
  ++t.rows;
  t.amount += amount;
  if (f_ == Format::table) t.exact.add(amount);
}

bool RunOutput::rows_only() {
  return f_ != Format::table || table_.write(out_);
}

bool RunOutput::end(const RunSummary& summary) {
  const std::size_t loans = summary.loans();
  switch (f_) {
    case Format::table: {
      if (!table_.write(out_)) return false;
      Table t({{"concept", Align::text}, {"rows", Align::count}, {"amount", Align::money}});
      for (const auto& [c, tot] : totals_) {
        t.add({printable(c), std::to_string(tot.rows), format_money(tot.exact)});
      }
      out_.write("\ntotals\n");
      if (!t.write(out_)) return false;
      out_.write(count_of(loans, "loan") + ", " + count_of(rows_, "row") + "\n" + kTableNote +
                 "\n\n" + summary.text());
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
                 ",\"loans\":" + std::to_string(loans) +
                 ",\"summary\":" + dump_json(summary.json(), -1) + "}\n");
      break;
    }
  }
  return true;
}

}  // namespace tarvo::app
