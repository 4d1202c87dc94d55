// What `tarvo run` writes to standard output: the period's head, the rows, and the totals by
// concept at the end, as a table for a person, CSV or JSON.
//
//   RunOutput w(out, Format::csv, KeyWords(db));
//   w.begin("2026-01", "MEN", "2026-01-01", "2026-01-31");
//   w.row("E-01", "PR-0001", "C100", 1100);   // period,employee,loan,concept,amount
//   w.end(summary);                           // the totals and the run's summary (table, JSON)
//
// A book that keeps the employees' names or the concepts' descriptions (app/book/key_names.h)
// has them shown beside the employee and the concept in the table, and carried after the
// amount in CSV and JSON (employee_name, concept_description; empty, or null, for a key
// without a row); a book that keeps none is written as it always was.
//
// CSV and JSON rows are written as the loans are run, and carry their period so that the
// output of several months can be put together. The table's rows wait in a Table (app/show/table.h)
// until its column widths are known; its amounts are shown to the cent and each total is the
// exact sum of its rows rounded to the cent (app/show/money.h), with a note that the machine forms
// carry the exact values.
//
// The CSV is a comma, a point and UTF-8, which scripts read, unless a style is given
// (`results --locale-csv`: the book's delimiter, decimal mark and encoding, csv_style.h).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/key_names.h"
#include "app/run/run_summary.h"
#include "app/show/csv_style.h"
#include "app/show/money.h"
#include "app/show/output.h"
#include "app/show/table.h"

namespace tarvo::app {

// The text of a run's rows as RunOutput writes them, made on any thread: a thread calling
// the plug-in for some of the loans makes their rows' text as it goes, and the run's thread
// writes it as it is (RunOutput::made). CSV: the lines. JSON: each row's object after ",\n"
// (the first row of the run goes without the comma). Table: the cells as the table holds
// them, each loan's widths measured into its own Table::Width per column.
class RowText {
 public:
  // words: the office's, shown beside the keys when the book keeps any; they outlive this.
  RowText(Format f, std::string_view period, const KeyWords& words, CsvStyle csv = {},
          MoneyStyle money = {});
  Format format() const { return f_; }
  std::size_t columns() const { return shape_.columns(); }
  void row(std::string& to, std::span<Table::Width> widths, std::string_view employee,
           std::string_view loan, std::string_view concept_code, double amount) const;

 private:
  Format f_;
  const KeyWords& words_;
  CsvStyle csv_;
  std::string period_csv_, period_json_;
  Table shape_;  // the run's table, only for its columns
};

// The line under the head of a dry run's table.
inline constexpr std::string_view kDryRunHead =
    "dry run: nothing is posted, the book stays as it was";

class RunOutput {
 public:
  // words: the office's, which outlive this. The table shows them beside the keys, and the
  // machine forms carry them after the columns they have always had (employee_name and
  // concept_description), each only when the book keeps any.
  RunOutput(Output& out, Format f, const KeyWords& words, CsvStyle csv = {});

  // The head; a dry run's table says under it that nothing is posted (kDryRunHead). The
  // machine forms are the same either way: a dry run's CSV is what the posting writes, and
  // JSON tells it in its summary ("dry_run").
  void begin(std::string_view period, std::string_view type, std::string_view first,
             std::string_view last, bool dry_run = false);
  void row(std::string_view employee, std::string_view loan, std::string_view concept_code,
           double amount);
  // Rows whose text a RowText made, written (or held, for the table) as they are; widths:
  // theirs, for the table. Their totals are counted with tally(), one row at a time, in the
  // order of the rows.
  void made(std::string_view text, std::size_t rows, std::span<const Table::Width> widths);
  void tally(std::string_view concept_code, double amount);
  // Writes the CSV rows row() holds (a few, up to 64 KiB): the run writes a loan's rows
  // together after its last, before anything else is told.
  void write_held();
  // The totals and the run's summary. False when the table's temporary file failed (errno).
  bool end(const RunSummary& summary);
  // The rows of a table so far, without totals, for a run that ends before its last loan.
  bool rows_only();
  // Why the CSV stopped: a row its encoding cannot hold (nothing after it is written).
  const std::optional<Failure>& refusal() const { return refusal_; }

 private:
  struct Totals {
    std::size_t rows = 0;
    double amount = 0;  // summed as the machine forms have always carried it
    ExactSum exact;     // for the table: exact to the cent
  };

  void write_csv(std::string_view line, std::size_t rows);  // rows 0: the header

  Output& out_;
  Format f_;
  const KeyWords& words_;
  CsvStyle csv_;
  std::optional<CsvEncoder> encoder_;
  std::optional<Failure> refusal_;
  std::string period_, period_csv_, period_json_;
  std::string line_;
  std::string held_;  // CSV rows not yet written (write_held)
  std::size_t rows_ = 0;
  std::map<std::string, Totals, std::less<>> totals_;  // by concept, in byte order
  Table table_;
};

}  // namespace tarvo::app
