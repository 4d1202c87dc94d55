// tarvo report BOOK --period ID --output FILE.html: the period's printable report, one HTML
// page made from what the book keeps of its last run (app/report/report_html.h). The file is
// written by the rule of every named output (app/replacing_file.h): beside its path and put in
// place when complete, an existing file replaced (whole) only with --force, never the book;
// "-" writes the page to standard output.
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/replacing_file.h"
#include "app/report/period_report.h"
#include "app/report/report_html.h"
#include "app/show/printable.h"
#include "app/show/small_words.h"
#include "tarvo_version.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period;
  OutputTarget output;
};

Result<void> report(const Registry& r, const Args& a) {
  Result<PeriodReport> data = read_period_report(a.book, a.period);
  if (!data) return data.failure();
  r.detail("book " + a.book + " (read only), period " + a.period + ": " +
           count_of(data->rows.size(), "row") + " of " + count_of(data->totals.size(), "concept") +
           ", " + count_of(data->without_rows.size(), "loan") + " without rows, " +
           count_of(data->halts.size(), "halt"));
  OutputTarget target = a.output;
  target.book = a.book;
  if (target.path != "-") {
    r.detail("writing " + target.path + " under a temporary name beside it, put in place");
  }
  // The rows are read from the book as they are written out.
  const Result<void> placed = write_output(target, [&](Output& out) -> Result<void> {
    return guard_book(a.book, [&]() -> Result<void> {
      write_report_html(*data, TARVO_VERSION_STRING, out);
      return {};
    });
  });
  if (!placed) return placed.failure();
  if (!r.quiet() && target.path != "-") {
    std::fprintf(stderr, "tarvo: report of period %s written to %s\n", printable(a.period).c_str(),
                 printable(target.path).c_str());
  }
  return {};
}

}  // namespace

void add_report(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id").required();
  sub.output_options(a->output, "the HTML file to write", true);
  sub.examples({"tarvo report book.db --period 2026-01 --output report-2026-01.html",
                "tarvo report book.db --period 2026-01 --output report-2026-01.html --force",
                "tarvo report book.db --period 2026-01 --output - > report.html"});
  sub.action([&r, a] { return report(r, *a); });
}

}  // namespace tarvo::app
