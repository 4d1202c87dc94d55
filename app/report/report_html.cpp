/*
 * Writes a PeriodReport as one HTML page, straight to an Output and in page order.
 * write_report_html sets that order, and the helpers share no state but the report and the output.
 * The helpers for changes, totals and employees write whole sections, while those for the
 * exceptions write only headed parts inside a section that write_report_html opens and closes.
 * Texts and amounts from the report pass through html_text on their way into markup, because
 * money() returns plain text. Only employee_rows walks the rows in the book; the other parts use
 * figures already held in the report.
 */
#include "app/report/report_html.h"

#include <string>

#include "app/report/bar_chart.h"
#include "app/report/report_cells.h"
#include "app/report/report_style.h"
#include "app/show/html_text.h"
#include "app/show/reason.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

// What the paper is: a draft while the period is open (marked on every printed page by the
// style sheet), and a revision when its close replaces one that a reopen undid.
void what_it_is(const PeriodReport& r, Output& out) {
  if (!r.closed_at) {
    out.write(
        "<div class=\"draft-mark\" aria-hidden=\"true\">DRAFT</div>\n<p class=\"draft\" "
        "id=\"draft\">DRAFT: the period is open, so these figures may still change. Sign the "
        "report of its close, not this one.</p>\n");
  }
  // The two notes do not exclude each other: an open period that was closed before gets both the
  // draft note and "Draft of revision 2". A first close gets neither.
  if (!r.replaces) return;
  const std::string date = html_text(time_words(r.replaces->closed_at));
  const std::string n = std::to_string(r.revision);
  out.write("<p class=\"revision\" id=\"revision\">" +
            (r.closed_at ? "Revision " + n + ", replacing the report of the close of " + date
                         : "Draft of revision " + n +
                               ": once closed, it replaces the report of "
                               "the close of " +
                               date + ", which a reopen undid") +
            ".</p>\n");
}

void head(const PeriodReport& r, Output& out) {
  const std::string period = html_text(r.period);
  out.write("<header>\n<h1>Loan deductions, period " + period + "</h1>\n");
  what_it_is(r, out);
  out.write(
      "<p class=\"subtitle\">The installments, interest and additional charges posted by "
      "the period's last run, as the book keeps them.</p>\n<dl class=\"head\">\n");
  // Takes HTML, not text: the caller passes its value through html_text first, which lets some
  // values carry a span of their own.
  auto item = [&](const char* term, const std::string& html) {
    out.write(std::string("<dt>") + term + "</dt><dd>" + html + "</dd>\n");
  };
  item("Book", "<span class=\"code\">" + html_text(r.book) + "</span>");
  item("Period", period);
  item("First day", html_text(r.first_day));
  item("Last day", html_text(r.last_day));
  item("Payroll type", html_text(r.payroll_type));
  // Built in two steps, giving for example "closed on 2026-01-31 18:02:11 UTC, revision 2", "open,
  // draft of revision 2", or just "open" for a period that was never closed.
  std::string state =
      r.closed_at ? "closed on " + html_text(time_words(*r.closed_at)) : std::string("open");
  if (r.replaces) {
    state += (r.closed_at ? ", revision " : ", draft of revision ") + std::to_string(r.revision);
  }
  item("State", state);
  item("Last run", r.run_at.empty() ? "<span class=\"none\">by an earlier release, which kept "
                                      "no history of its runs</span>"
                                    : html_text(time_words(r.run_at)));
  item("Input fingerprint", r.inputs.empty()
                                ? "<span class=\"none\">not kept</span>"
                                : "<span class=\"code\">" + html_text(r.inputs) + "</span>");
  // Without a summary the number of calls is unknown, so the item is left out rather than shown as
  // 0.
  if (r.summary) {
    item("Loans called", std::to_string(r.summary->loans()));
  }
  item("Rows posted", std::to_string(r.rows.size()));
  out.write("</dl>\n</header>\n");
}

// An amount to the cent in the book's way (its decimal mark and thousands separator).
template <class Amount>
std::string money(const PeriodReport& r, const Amount& v) {
  // The result is plain text in the book's style, so callers still pass it through html_text.
  return styled_money(format_money(v), r.money);
}

// Unlike money(), this returns finished HTML, because the missing case needs its span; passing it
// through html_text again would show the tags as text.
std::string money_or_none(const PeriodReport& r, const std::optional<double>& v) {
  return v ? html_text(money(r, *v)) : std::string("<span class=\"none\">none</span>");
}

// Loan by loan and concept by concept, what the rows of this revision changed against those
// of the close it replaces.
void revision_changes(const PeriodReport& r, Output& out) {
  if (!r.replaces) return;
  const PeriodReport::Replaced& was = *r.replaces;
  const std::string before = "revision " + std::to_string(was.revision);
  out.write("<section id=\"changes\">\n<h2>Changes against " + before + "</h2>\n");
  // Stops short of "them", which both sentences below add, so that one phrase serves with and
  // without changes.
  const std::string unchanged = count_of(was.rows.unchanged, "row") + " as " + before + " had";
  if (was.rows.changes.empty()) {
    out.write("<p>Nothing changed: " + unchanged + " them.</p>\n</section>\n");
    return;
  }
  out.write("<p>" + count_of(was.rows.changes.size(), "row") + " changed, " + unchanged +
            " them.</p>\n<table id=\"changes-table\">\n<thead><tr><th scope=\"col\">Loan"
            "</th><th scope=\"col\">Employee</th><th scope=\"col\">Concept</th><th scope=\"col\" "
            "class=\"amount\">" +
            capitalized(before) +
            "</th><th scope=\"col\" class=\"amount\">This revision</th><th scope=\"col\" "
            "class=\"amount\">Change</th></tr></thead>\n<tbody>\n");
  for (const RowChange& c : was.rows.changes) {
    // A side that is missing counts as 0: a row that is new with 100.00 shows +100.00, and one of
    // 50.00 that is gone shows -50.00. The amount cells themselves say "none" there, so a missing
    // row is not taken for one of 0.
    ExactSum change;  // the exact difference, rounded to the cent once
    change.add(c.after.value_or(0));
    change.add(-c.before.value_or(0));
    // The sign is decided on the plain form, where a minus comes first and zero is "0.00"; the
    // book's style could write either differently. A change that rounds to "0.00" gets no plus.
    const std::string plain = format_money(change);
    std::string shown = styled_money(plain, r.money);
    if (plain[0] != '-' && plain != "0.00") shown.insert(0, "+");
    out.write("<tr>" + cell("code", html_text(c.loan)) + cell("code", html_text(c.employee)) +
              cell("code", html_text(c.concept_code)) + cell("amount", money_or_none(r, c.before)) +
              cell("amount", money_or_none(r, c.after)) + cell("amount", html_text(shown)) +
              "</tr>\n");
  }
  out.write("</tbody>\n</table>\n</section>\n");
}

void totals(const PeriodReport& r, Output& out) {
  out.write("<section id=\"totals\">\n<h2>Totals per concept</h2>\n");
  // Returns before the chart too, so with no rows the section holds only the sentence.
  if (r.rows.empty()) {
    out.write("<p class=\"none\">The run posted no rows.</p>\n</section>\n");
    return;
  }
  // The description column is there only when the book keeps descriptions. Header, rows and the
  // colspan of the total must all follow this flag, or the amounts slip out of their column.
  const bool described = r.words.descriptions();
  out.write(
      "<div class=\"totals-view\">\n<table class=\"totals\" id=\"totals-table\">\n<thead><tr><th "
      "scope=\"col\">Concept</th>" +
      std::string(described ? "<th scope=\"col\">Description</th>" : "") +
      "<th scope=\"col\" class=\"count\">Rows</th><th scope=\"col\" class=\"amount\">"
      "Amount</th></tr></thead>\n<tbody>\n");
  // Collected while the table is written, so the bars stand in the table's order and carry the
  // very same amount text.
  std::vector<Bar> bars;
  std::size_t rows = 0;
  for (const PeriodReport::ConceptTotal& t : r.totals) {
    const std::string amount = money(r, t.amount);
    out.write("<tr><th scope=\"row\" class=\"code\">" + html_text(t.concept_code) + "</th>" +
              (described ? word_cell("words", r.words.description(t.concept_code)) : "") +
              cell("count", std::to_string(t.rows)) + cell("amount", html_text(amount)) +
              "</tr>\n");
    // The bar's length comes from the number, its label from the styled text; the code goes in as
    // it is, since bar_chart_svg does its own html_text.
    bars.push_back({t.concept_code, t.amount.value(), amount});
    rows += t.rows;
  }
  // The total is r.grand_total, summed from the rows, and not the sum of the amounts printed
  // above. Two concepts of 0.004 each print as 0.00, yet their total prints as 0.01.
  out.write(std::string("</tbody>\n<tbody class=\"grand-total\"><tr><th scope=\"row\"") +
            (described ? " colspan=\"2\"" : "") + ">All concepts</th>" +
            cell("count", std::to_string(rows)) +
            cell("amount", html_text(money(r, r.grand_total))) + "</tr></tbody>\n</table>\n");
  out.write("<figure>\n" +
            bar_chart_svg(bars, {"Total amount per concept, period " + r.period, "Concept",
                                 "Amount (each bar labelled to the cent)"}) +
            "\n<figcaption>Total amount per concept code; the scale is in the same unit as "
            "the amounts.</figcaption>\n</figure>\n</div>\n</section>\n");
}

void employee_rows(const PeriodReport& r, Output& out) {
  out.write("<section id=\"employees\">\n<h2>Deductions per employee</h2>\n");
  if (r.rows.empty()) {
    out.write("<p class=\"none\">No employee had a deduction.</p>\n</section>\n");
    return;
  }
  // Employee, loan and concept are the three fixed columns before the amount, and each true flag
  // adds one: the span is 3 with neither, 4 with one and 5 with both.
  const bool named = r.words.names(), described = r.words.descriptions();
  // The columns before the amount, which the subtotals and the total span.
  const std::string before_amount = std::to_string(3 + named + described);
  out.write("<table class=\"rows\" id=\"rows-table\">\n<thead><tr><th scope=\"col\">Employee</th>" +
            std::string(named ? "<th scope=\"col\">Name</th>" : "") +
            "<th scope=\"col\">Loan</th><th scope=\"col\">Concept</th>" +
            (described ? "<th scope=\"col\">Description</th>" : "") +
            "<th scope=\"col\" class=\"amount\">Amount</th></tr></thead>\n");
  // Each employee's rows, then the employee's subtotal.
  std::size_t employees = 0, n = 0;
  // employee is the key as the book holds it, to compare with the next row; who is the same key
  // ready for HTML, made once per employee.
  std::string employee, who;
  // Only a view: the text behind it must last until the employee's subtotal is written.
  std::string_view name;
  ExactSum subtotal;
  auto end_employee = [&] {
    // n counts the rows of the open group. At 0 no tbody has been opened, so there is nothing to
    // close.
    if (n == 0) return;
    ++employees;
    out.write("<tr class=\"subtotal\"><th scope=\"row\" colspan=\"" + before_amount +
              "\">Subtotal of employee <span class=\"code\">" + who + "</span>" + word_after(name) +
              " (" + count_of(n, "row") + ")</th>" + cell("amount", html_text(money(r, subtotal))) +
              "</tr>\n</tbody>\n");
  };
  // Relies on each() giving an employee's rows one after another. For rows of A, A, B the first
  // opens A's group, the third writes A's subtotal of two rows and opens B's, and the call after
  // the walk closes B's.
  r.rows.each([&](const PeriodReport::Row& row) {
    // The test of n makes the first row open a group even if its employee is the empty string,
    // which employee also starts as.
    if (n == 0 || row.employee != employee) {
      // Must come before the assignments below, since the subtotal still prints the old who, name,
      // subtotal and n.
      end_employee();
      employee = row.employee;
      who = html_text(employee);
      name = r.words.name(employee);
      subtotal = ExactSum{};
      n = 0;
      out.write("<tbody class=\"employee\">\n");
    }
    subtotal.add(row.amount);
    // Later rows of an employee still carry the key and name, only with the class "repeated", so
    // that the style sheet can treat them differently from the first.
    out.write("<tr>" + cell(n ? "code repeated" : "code", who) +
              (named ? word_cell(n ? "words repeated" : "words", name) : "") +
              cell("code", html_text(row.loan)) + cell("code", html_text(row.concept_code)) +
              (described ? word_cell("words", r.words.description(row.concept_code)) : "") +
              cell("amount", html_text(money(r, row.amount))) + "</tr>\n");
    ++n;
  });
  // No further row comes to close the last group. This also counts the last employee, so it must
  // run before the total prints employees.
  end_employee();
  // The amount and the row count are those found when the report was read, not sums of this walk;
  // they agree because both reads share one transaction.
  out.write("<tbody class=\"grand-total\"><tr><th scope=\"row\" colspan=\"" + before_amount +
            "\">Total of " + count_of(employees, "employee") + " (" +
            count_of(r.rows.size(), "row") + ")</th>" +
            cell("amount", html_text(money(r, r.grand_total))) +
            "</tr></tbody>\n</table>\n</section>\n");
}

void without_rows(const PeriodReport& r, Output& out) {
  out.write("<h3>Loans that got nothing</h3>\n");
  // Without a summary the reasons were not kept, so the run is said to be from an earlier release
  // rather than to have left no loan without rows.
  if (!r.summary) {
    out.write(
        "<p class=\"none\">The run was made by an earlier release, which kept no reasons "
        "of its calls.</p>\n");
    return;
  }
  out.write("<p>" + count_of(r.summary->loans(), "loan") + " called, " +
            count_of(r.summary->rows(), "row") + " posted; " +
            count_of(r.without_rows.size(), "loan") + " got nothing.</p>\n");
  if (r.without_rows.empty()) return;
  out.write(
      "<table id=\"without-rows\">\n<thead><tr><th scope=\"col\">Employee</th>"
      "<th scope=\"col\">Loan</th>");
  // The heading cells follow kConcepts and the reason cells below follow the reasons array, so the
  // two must keep the same order. The colspan of 3 likewise counts on three concepts.
  for (Concept c : kConcepts) {
    out.write("<th scope=\"col\">" + capitalized(concept_words(c)) + "</th>");
  }
  out.write("</tr></thead>\n<tbody>\n");
  for (const PeriodReport::Nothing& n : r.without_rows) {
    out.write("<tr>" + cell("code", html_text(n.employee)) + cell("code", html_text(n.loan)));
    const auto& why = n.reasons;
    // One reason for all three concepts when they share it, as the run's summary says it.
    if (why[0] == why[1] && why[1] == why[2]) {
      out.write("<td class=\"reason\" colspan=\"3\">" +
                html_text(std::string(reason_words(why[0]))) + "</td>");
    } else {
      // As soon as one reason differs, each concept gets its own cell, even if two of them are
      // equal.
      for (std::int32_t w : why) out.write(cell("reason", html_text(std::string(reason_words(w)))));
    }
    out.write("</tr>\n");
  }
  out.write("</tbody>\n</table>\n");
}

// Said only when there are any: a run calls every loan unless told to skip these.
void skipped(const PeriodReport& r, Output& out) {
  const BrokenLoans& b = r.skipped;
  if (b.count == 0) return;
  out.write("<h3>Loans not called</h3>\n<p class=\"warning\" id=\"skipped\">" +
            count_of(b.count, "loan") + " of payroll type " + html_text(r.payroll_type) +
            " not called, as --skip-broken said: the configuration " +
            (b.count == 1 ? "it names does" : "each names does") +
            " not exist in the book, so nothing could be charged.</p>\n"
            "<table id=\"skipped-loans\">\n<thead><tr><th scope=\"col\">Loan</th>"
            "<th scope=\"col\">Why</th></tr></thead>\n<tbody>\n");
  for (const BrokenLoans::Loan& l : b.first) {
    out.write("<tr>" + cell("code", html_text(l.key)) +
              cell("reason", html_text(broken_reason(l.config))) + "</tr>\n");
  }
  out.write("</tbody>\n</table>\n");
  // count covers all skipped loans while first holds only those named: with a count of 25 and 20
  // named, the line says "And 5 more."
  if (b.count > b.first.size()) {
    out.write("<p>And " + std::to_string(b.count - b.first.size()) + " more.</p>\n");
  }
}

void halts(const PeriodReport& r, Output& out) {
  out.write("<h3>Halts</h3>\n");
  // Tells an unknown from a none: such a run also has an empty list, and without this test the
  // page would claim that it met no halt.
  if (!r.halts_kept) {
    out.write(
        "<p class=\"none\">The run was made by an earlier release, which kept no history of "
        "its halts.</p>\n");
    return;
  }
  if (r.halts.empty()) {
    out.write("<p class=\"none\">The run met no halt.</p>\n");
    return;
  }
  out.write("<p>" + count_of(r.halts.size(), "halt") +
            " of the plug-in's diagnostic, each answered so that the run went on:</p>\n"
            "<table id=\"halts\">\n<thead><tr><th scope=\"col\">Loan</th><th scope=\"col\">"
            "Message</th><th scope=\"col\">Answer</th></tr></thead>\n<tbody>\n");
  for (const PeriodReport::Halt& h : r.halts) {
    // The stored answer tells where it came from: "continue" from the command-line option, "go on"
    // from the prompt. Any other answer is shown as stored.
    const std::string answer = h.answer == "continue" ? "go on (--on-halt continue)"
                               : h.answer == "go on"  ? "go on (answered at the prompt)"
                                                      : h.answer;
    out.write("<tr>" + cell("code", html_text(h.loan)) +
              cell("message",
                   html_text(h.message) + (h.words.empty() ? std::string()
                                                           : "<br/><span class=\"plain\">" +
                                                                 html_text(h.words) + "</span>")) +
              cell("answer", html_text(answer)) + "</tr>\n");
  }
  out.write("</tbody>\n</table>\n");
}

void amount_warnings(const PeriodReport& r, Output& out) {
  out.write("<h3>Amounts that look wrong</h3>\n");
  // Both branches use the same id, but only one of them is written, so it stays unique on the
  // page.
  if (r.amount_warnings.empty()) {
    out.write(
        "<p class=\"none\" id=\"amount-warnings\">No charge looks wrong against the same "
        "loan's latest closed period.</p>\n");
    return;
  }
  out.write("<ul class=\"warning\" id=\"amount-warnings\">\n");
  for (const AmountWarning& w : r.amount_warnings)
    out.write("<li>" + html_text(w.words) + "</li>\n");
  out.write("</ul>\n");
}

void repeats_and_defaults(const PeriodReport& r, Output& out) {
  out.write("<h3>A month that repeats itself</h3>\n");
  // repeats is set only when there is something to warn of; otherwise the page says outright that
  // no loan repeats.
  if (r.repeats) {
    out.write("<p class=\"warning\" id=\"repeats\">" + html_text(repeats_warning(*r.repeats)) +
              "</p>\n");
  } else {
    out.write(
        "<p class=\"none\" id=\"repeats\">No loan charges the installment of the latest "
        "closed period again with the same balance and amortizado.</p>\n");
  }
  out.write("<h3>Settings answered with their default, or recorded in the book with it</h3>\n");
  if (r.defaults.empty()) {
    out.write("<p class=\"none\">Every setting the run read was in the book.</p>\n");
    return;
  }
  out.write(
      "<table id=\"defaults\">\n<thead><tr><th scope=\"col\">Setting</th><th scope=\"col\" "
      "class=\"count\">Loans answered with the default</th><th scope=\"col\">Value in "
      "the book</th><th scope=\"col\">Default</th><th scope=\"col\">Description</th></tr>"
      "</thead>\n<tbody>\n");
  // Tells a missing value from an empty one: nullopt shows "none", while an empty string leaves
  // the cell blank.
  auto or_none = [](const std::optional<std::string>& v) {
    return v ? html_text(*v) : std::string("<span class=\"none\">none</span>");
  };
  // The count can be 0: the book recorded that setting with a default, but no loan in the stored
  // calls was answered with it.
  for (const PeriodReport::DefaultSetting& d : r.defaults) {
    out.write("<tr><th scope=\"row\" class=\"code\">" + html_text(d.name) + "</th>" +
              cell("count", std::to_string(d.loans)) + cell("code", or_none(d.value)) +
              cell("code", or_none(d.default_value)) + cell("text", or_none(d.description)) +
              "</tr>\n");
  }
  out.write("</tbody>\n</table>\n");
}

void tail(const PeriodReport& r, std::string_view version, Output& out) {
  // The sign-off and the footer are one block, so that the footer never stands on a page
  // of its own.
  out.write(
      "<div class=\"closing\">\n<section class=\"sign-off\" id=\"sign-off\">\n<h2>Sign-off</h2>\n"
      "<table class=\"sign-off\"><tbody><tr><th>Prepared by</th><th>Checked by</th><th>"
      "Date</th></tr><tr><td></td><td></td><td></td></tr></tbody></table>\n</section>\n");
  // Closes the footer and also the "closing" div opened above, so the sign-off must stay the first
  // thing written here.
  out.write("<footer>\n<p>Made by tarvo " + html_text(std::string(version)) +
            " from the results the book keeps; nothing was computed again.");
  // Left out when no run row was found. plugin_words drops the file's path, so the page does not
  // show the folders of the machine that ran it.
  if (!r.plugin.empty())
    out.write(" Run by the plug-in " + html_text(plugin_words(r.plugin)) + ".");
  out.write("</p>\n</footer>\n</div>\n");
}

}  // namespace

void write_report_html(const PeriodReport& r, std::string_view version, Output& out) {
  // kDraftStyle is added only while the period is open, and after kReportStyle, so that where
  // rules of equal weight meet, the draft's win.
  out.write(
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
      "<meta name=\"generator\" content=\"tarvo " +
      html_text(std::string(version)) + "\"/>\n<title>Loan deductions, period " +
      html_text(r.period) + "</title>\n<style>" + kReportStyle + (r.closed_at ? "" : kDraftStyle) +
      "</style>\n</head>\n"
      "<body>\n");
  head(r, out);
  revision_changes(r, out);
  totals(r, out);
  employee_rows(r, out);
  // Opened and closed here because the five helpers between write only h3 parts; a return in one
  // of them ends its own part and leaves the section open for the next.
  out.write("<section id=\"exceptions\">\n<h2>Exceptions</h2>\n");
  without_rows(r, out);
  skipped(r, out);
  halts(r, out);
  amount_warnings(r, out);
  repeats_and_defaults(r, out);
  out.write("</section>\n");
  tail(r, version, out);
  out.write("</body>\n</html>\n");
}

}  // namespace tarvo::app
