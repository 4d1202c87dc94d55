// The printed report of a period: one self-contained HTML5 page (no script, nothing fetched:
// the style sheet and the chart are inline) that a payroll office prints on A4 and signs.
//
//   header      the book, the period with its days and payroll type, its state, the time of
//               its last run and the fingerprint of everything that run loaded; an open
//               period's DRAFT mark (on every printed page), and the revision it is when its
//               close replaces one that a reopen undid
//   changes     of a revision, loan by loan and concept by concept, the rows that differ from
//               those of the close it replaces
//   totals      per concept, as a table and as a bar chart (app/report/bar_chart.h)
//   employees   per employee (in employee order) the rows and a subtotal; the grand total
//   exceptions  the loans that got nothing, with the reason of each concept in the words of
//               the run's summary; the halts and their answers; the repeat warning; the
//               settings answered with their default
//   sign-off    prepared by, checked by, date
//   footer      the tool's version and the plug-in of the run (release and hash, no path),
//               kept on the page of the sign-off
//
// Money is shown to the cent (app/show/money.h); every text from the book goes through html_text()
// (app/show/html_text.h). The print style sheet repeats table headers on each page and keeps a
// row, and where it fits an employee's rows, on one page. The same report gives the same
// bytes.
#pragma once

#include <string_view>

#include "app/report/period_report.h"
#include "app/show/output.h"

namespace tarvo::app {

// Writes the page to out; out.failed() tells whether it all got there.
void write_report_html(const PeriodReport& r, std::string_view version, Output& out);

}  // namespace tarvo::app
