#include "app/run/run_output.h"

#include "app/printable.h"

namespace tarvo::app {

namespace {

std::string pad(std::string_view s, std::size_t w) {
  std::string out(s);
  if (out.size() < w) out.append(w - out.size(), ' ');
  return out;
}

std::string pad_left(std::string_view s, std::size_t w) {
  std::string out;
  if (s.size() < w) out.append(w - s.size(), ' ');
  out += s;
  return out;
}

}  // namespace

void RunOutput::begin(std::string_view period, std::string_view type, std::string_view first,
                      std::string_view last) {
  switch (f_) {
    case Format::table:
      out_.write("period " + printable(period) + ": " + printable(first) + " to " +
                 printable(last) + ", payroll type " + printable(type) + "\n");
      out_.write(pad("employee", 21) + pad("loan", 21) + pad("concept", 8) +
                 pad_left("amount", 16) + "\n");
      break;
    case Format::csv:
      out_.write("employee,loan,concept,amount\n");
      break;
    case Format::json: {
      Json head = {{"period", std::string(period)},
                   {"payroll_type", std::string(type)},
                   {"first_day", std::string(first)},
                   {"last_day", std::string(last)}};
      std::string h = dump_json(head, -1);
      h.pop_back();  // the closing brace
      out_.write(h + ",\"rows\":[");
      break;
    }
  }
}

void RunOutput::row(std::string_view employee, std::string_view loan, std::string_view concept_code,
                    double amount) {
  switch (f_) {
    case Format::table:
      line_ = pad(printable(employee), 21);
      line_ += pad(printable(loan), 21);
      line_ += pad(printable(concept_code), 8);
      line_ += pad_left(format_money(amount), 16);
      line_ += '\n';
      break;
    case Format::csv:
      line_ = csv_field(employee);
      line_ += ',';
      line_ += csv_field(loan);
      line_ += ',';
      line_ += csv_field(concept_code);
      line_ += ',';
      line_ += format_real(amount);
      line_ += '\n';
      break;
    case Format::json:
      line_ = rows_ ? ",\n" : "\n";
      line_ += dump_json(Json{{"employee", std::string(employee)},
                              {"loan", std::string(loan)},
                              {"concept", std::string(concept_code)},
                              {"amount", real_json(amount)}},
                         -1);
      break;
  }
  ++rows_;
  Totals& t = totals_[std::string(concept_code)];
  ++t.rows;
  t.amount += amount;
  out_.write(line_);
}

void RunOutput::end(std::size_t loans) {
  switch (f_) {
    case Format::table: {
      out_.write("\ntotals\n" + pad("concept", 8) + pad_left("rows", 8) + pad_left("amount", 16) +
                 "\n");
      for (const auto& [c, t] : totals_) {
        out_.write(pad(printable(c), 8) + pad_left(std::to_string(t.rows), 8) +
                   pad_left(format_money(t.amount), 16) + "\n");
      }
      out_.write(std::to_string(loans) + " loans, " + std::to_string(rows_) + " rows\n");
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
                 ",\"loans\":" + std::to_string(loans) + "}\n");
      break;
    }
  }
}

}  // namespace tarvo::app
