// `tarvo summary`: what the current runs of a range of periods posted, for accounting, by
// period (the default), concept, payroll type or employee. Each line has the installment,
// the interest and the additional charge in columns of their own (which kind a row is:
// app/run/row_kinds.h), each with its count of rows, then all the line's rows and their
// total; the table ends with the total of the lines.
//
// A total is the exact sum of the amounts as stored, as `tarvo results` and `tarvo report`
// total them (app/show/money.h): the table shows it rounded to the cent once, the CSV and the
// JSON carry that exact sum itself (to the nearest binary64), never a sum of rounded figures.
// So a period's line equals the totals its results print, and the lines of a range add up to
// the range's total.
//
// The range: the periods whose last day falls from --from's first day to --to's last day, so
// that consecutive ranges never share a period nor leave one out (a fortnight belongs to the
// month it ends in). Only closed periods are summed, whose figures no rerun can change;
// with --include-open the open periods that have a run are summed too, and marked "open". A
// period without a run has nothing to sum. What was left out is said on standard error.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

enum class SummaryBy { period, concept_code, payroll_type, employee };

struct SummaryOptions {
  std::string book;
  std::optional<std::string> from, to;  // period ids
  SummaryBy by = SummaryBy::period;
  bool include_open = false;
  Format format = Format::table;
};

// SQLite failing throws DbError, for the command's edge (app/book_guard.h); an unknown period
// or a range that ends before it starts is bad input. The note of what was left out goes to
// err unless quiet.
Result<void> show_summary(const SummaryOptions& o, Output& out, std::FILE* err, bool quiet);

}  // namespace tarvo::app
