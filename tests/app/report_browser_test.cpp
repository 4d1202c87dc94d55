// The period report as a person sees it: opened in headless Chromium, which takes a
// screenshot, prints it to PDF and dumps the DOM it built. From that DOM the totals per
// concept (table and chart), every employee's subtotal, the grand total and the exceptions
// must show the figures the book holds, read here from the book itself with SQLite and from
// `tarvo results`, not from the report's writer. The page must also be well-formed to strict
// parsers, and the hostile texts of a book must arrive as text: no element of theirs.
//
// Chromium runs with a fresh profile and nothing that reaches the network, under `timeout`;
// as root it needs --no-sandbox. The demo period's screenshot is kept beside this test's
// binary (TARVO_REPORT_SHOT) for a person to look at.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/show/text_lines.h"
#include "report_browser.h"

namespace tarvo::app {
namespace {

TEST_F(ReportInBrowser, DemoPeriodShowsTheFiguresOfTheBook) {
  const std::string book = demo_book();
  const std::string period = "2026-01";
  const fs::path page = dir / "report.html";
  const Outcome made = tarvo({"report", book, "--period", period, "--output", page.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  well_formed(page);

  print(page);
  EXPECT_EQ(chart_layout(page), std::vector<std::string>{"ok"});
  const fs::path dom = dom_of(page);
  EXPECT_EQ(xpath_value(dom, "count(//script)"), "0");

  // The header, from the book's period and its current run.
  const auto per = query(
      book, "SELECT id, first_day, last_day, payroll_type FROM periods WHERE id = ?1", period);
  const auto run = query(book,
                         "SELECT replace(replace(run_at, 'T', ' '), 'Z', ' UTC'), inputs, id "
                         "FROM runs WHERE period = ?1 AND replaced_by IS NULL",
                         period);
  ASSERT_EQ(run.size(), 1u);
  const std::vector<std::string> head = xpath(dom, "//dl[@class='head']/dd//text()");
  for (const std::string& want :
       {per[0][0], per[0][1], per[0][2], per[0][3], run[0][0], run[0][1], std::string("open")}) {
    EXPECT_NE(std::find(head.begin(), head.end(), want), head.end()) << want;
  }

  totals(book, period, dom);
  without_rows(book, period, dom);

  // The halts with their answers, the repeat warning, no setting answered with its default.
  const auto halts =
      query(book, "SELECT loan, message FROM run_halts WHERE run = ?1 ORDER BY seq", run[0][2]);
  ASSERT_FALSE(halts.empty());
  EXPECT_EQ(xpath(dom, "//table[@id='halts']/tbody/tr/td[1]/text()"), column(halts, 0));
  EXPECT_EQ(xpath(dom, "//table[@id='halts']/tbody/tr/td[2]/text()"), column(halts, 1));
  repeat_warning(book, period, dom);
  EXPECT_EQ(query(book, "SELECT count(*) FROM loan_traces WHERE period = ?1 AND defaults <> ''",
                  period)[0][0],
            "0");
  EXPECT_EQ(xpath_value(dom, "count(//table[@id='defaults'])"), "0");

  // The footer names the version of the tool.
  const std::string version = lines_of(tarvo({"--version"}).out).at(0);
  EXPECT_NE(xpath_value(dom, "string(//footer/p)").find("Made by " + version + " "),
            std::string::npos);
}

// A month whose ledger was not brought in: the demo's January closed, February run on the
// same balances and principal, so its loans charge January's installments again.
TEST_F(ReportInBrowser, MonthNotBroughtInShowsTheRepeatWarning) {
  const std::string book = demo_book();
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  const Outcome run = tarvo({"run", book, "--period", "2026-02", "--on-halt", "continue"});
  ASSERT_EQ(run.code, 0) << run.err;
  ASSERT_NE(run.err.find("again with the same balance"), std::string::npos) << run.err;
  const fs::path page = dir / "2026-02.html";
  const Outcome made = tarvo({"report", book, "--period", "2026-02", "--output", page.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  const fs::path dom = dom_of(page);
  EXPECT_EQ(xpath_value(dom, "count(//p[@id='repeats'][@class='warning'])"), "1");
  repeat_warning(book, "2026-02", dom);
}

// Amounts nine orders of magnitude apart, the longest concept label a code can give (four
// escape bytes, shown as \x1b each): the scale, the labels and the amounts still fit.
TEST_F(ReportInBrowser, ChartOfFarApartAmountsFits) {
  const std::string book = book_of(
      "far.db",
      {
          {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
          {"concept_configs",
           "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\n"
           "K1,\x1b\x1b\x1b\x1b,,0,,0\nK2,B,,0,,0\nK3,C,,0,,0\n"},
          {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
          {"loans",
           "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
           "f_ult_int,tasa_adic,base_int\n"
           "A,E1,MEN,K1,2025-01-01,1e13,0,,0,0,,0,J\n"
           "B,E2,MEN,K2,2025-01-01,1,0,,0,0,,0,J\n"
           "C,E3,MEN,K3,2025-01-01,1e9,0,,0,0,,0,J\n"},
          {"schedule", "loan,capital,cuota\nA,1,987654321012.34\nB,1,0.01\nC,1,123456789.5\n"},
          {"balances", "loan,concept,balance\nA,\x1b\x1b\x1b\x1b,1e13\nB,B,1\nC,C,1e9\n"},
      });
  const Outcome run = tarvo({"run", book, "--period", "P1"});
  ASSERT_EQ(run.code, 0) << run.err;
  const fs::path page = dir / "far.html";
  ASSERT_EQ(tarvo({"report", book, "--period", "P1", "--output", page.string()}).code, 0);
  well_formed(page);
  EXPECT_EQ(chart_layout(page), std::vector<std::string>{"ok"});
  const fs::path dom = dom_of(page);
  EXPECT_EQ(xpath(dom, "//svg//*[@class='bar-value']/text()"),
            (std::vector<std::string>{"987654321012.34", "0.01", "123456789.50"}));
  EXPECT_EQ(xpath(dom, "//svg//*[@class='bar-label']/text()"),
            (std::vector<std::string>{"\\x1b\\x1b\\x1b\\x1b", "B", "C"}));
}

TEST_F(ReportInBrowser, HostileTextsOfTheBookAreNoElements) {
  const std::string book = hostile_book();
  const fs::path page = dir / "hostile.html";
  const Outcome made = tarvo({"report", book, "--period", "P1", "--output", page.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  well_formed(page);
  const fs::path dom = dom_of(page);
  for (const char* element : {"script", "img", "b", "u", "i"}) {
    EXPECT_EQ(xpath_value(dom, std::string("count(//") + element + ")"), "0") << element;
  }
  EXPECT_EQ(xpath_value(dom, "count(//@*[starts-with(name(), 'on')])"), "0");
  // The texts are there, as text: the override shown, not obeyed.
  EXPECT_EQ(slurp(dom).find("\u202e"), std::string::npos);
  const std::vector<std::string> employees =
      xpath(dom, "//table[@id='rows-table']//tr[@class='subtotal']/th/span/text()");
  EXPECT_EQ(employees, (std::vector<std::string>{"&lt;script&gt;x&lt;/script&gt;",
                                                 "A&amp;B \"q\" 'r'", "E3\\u202e&lt;u&gt;"}));
  EXPECT_EQ(xpath_value(dom, "string(//table[@id='halts']/tbody/tr/td[1])"), "L-3\\u202eevil");
  const std::string message = xpath_value(dom, "string(//table[@id='halts']/tbody/tr/td[2])");
  EXPECT_NE(message.find("empleado E3\\u202e<u>"), std::string::npos) << message;
  EXPECT_EQ(xpath_value(dom, "string(//table[@id='without-rows']/tbody/tr/td[1])"),
            "E4 \u05e9\u05dc\u05d5\u05dd");
  without_rows(book, "P1", dom);
  EXPECT_EQ(xpath_value(dom, "count(//table[@id='without-rows']/tbody/tr[2]/td[@class='reason'])"),
            "3");
  EXPECT_EQ(xpath_value(dom, "string(//table[@id='defaults']/tbody/tr/th)"), "MSP:TpCalcInt");
  EXPECT_EQ(xpath_value(dom, "string(//table[@id='defaults']/tbody/tr/td[1])"), "1");
}

}  // namespace
}  // namespace tarvo::app
