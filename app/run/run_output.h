// What `tarvo run` writes to standard output: the period's head, one line per row as the
// loans are run, and the totals by concept at the end, as a table for a person, CSV or JSON.
//
//   RunOutput w(out, Format::csv);
//   w.begin("2026-01", "MEN", "2026-01-01", "2026-01-31");
//   w.row("E-01", "PR-0001", "C100", 1100);   // employee,loan,concept,amount
//   w.end(1);                                 // the totals (table and JSON) and the loan count
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "app/output.h"

namespace tarvo::app {

enum class Format { table, csv, json };

class RunOutput {
 public:
  RunOutput(Output& out, Format f) : out_(out), f_(f) {}

  void begin(std::string_view period, std::string_view type, std::string_view first,
             std::string_view last);
  void row(std::string_view employee, std::string_view loan, std::string_view concept_code,
           double amount);
  void end(std::size_t loans);

 private:
  struct Totals {
    std::size_t rows = 0;
    double amount = 0;
  };

  Output& out_;
  Format f_;
  std::string line_;
  std::size_t rows_ = 0;
  std::map<std::string, Totals> totals_;  // by concept, in byte order
};

}  // namespace tarvo::app
