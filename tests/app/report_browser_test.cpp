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
#include <algorithm>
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
  EXPECT_EQ(query(book, "SELECT count(*) FROM loan_runs WHERE period = ?1 AND defaults <> ''",
                  period)[0][0],
            "0");
  EXPECT_EQ(xpath_value(dom, "count(//table[@id='defaults'])"), "0");

  // The footer names the version of the tool.
  const std::string version = lines_of(tarvo({"--version"}).out).at(0);
  EXPECT_NE(xpath_value(dom, "string(//footer/p)").find("Made by " + version + " "),
            std::string::npos);
}

// A month whose ledger was not brought in: the demo's office keeps its ledger outside tarvo
// from January on (tarvo.ledger external), January closed, February run on the same balances
// and principal, so its loans charge January's installments again.
TEST_F(ReportInBrowser, MonthNotBroughtInShowsTheRepeatWarning) {
  const std::string book = demo_book();
  ASSERT_EQ(tarvo({"set", book, "tarvo.ledger", "external"}).code, 0);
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

// The printed pages that have a line that is, or starts with, the given words.
std::size_t pages_with(const std::vector<std::string>& pages, const std::string& line,
                       bool whole = true) {
  std::size_t n = 0;
  for (const std::string& p : pages) {
    const std::vector<std::string> l = lines_of(p);
    n += std::any_of(l.begin(), l.end(), [&](const std::string& x) {
      return whole ? x == line : x.rfind(line, 0) == 0;
    });
  }
  return n;
}

constexpr const char* kDraftHead = "DRAFT: the period is open, not a posting";

// An open period's report says DRAFT on every printed page: aslant over the page and at its
// head. Its close prints none. Either way the page names the book by its file name and the
// plug-in by its release and hash, and no folder of this machine.
TEST_F(ReportInBrowser, OpenPeriodIsADraftOnEveryPrintedPage) {
  const std::string book = demo_book();
  const fs::path page = dir / "open.html";
  ASSERT_EQ(tarvo({"report", book, "--period", "2026-01", "--output", page.string()}).code, 0);
  well_formed(page);
  const std::vector<std::string> pages = printed_pages(page);
  ASSERT_GE(pages.size(), 2u);
  EXPECT_EQ(pages_with(pages, "DRAFT"), pages.size());
  EXPECT_EQ(pages_with(pages, kDraftHead), pages.size());
  EXPECT_EQ(xpath_value(dom_of(page), "string(//p[@id='draft'])")
                .rfind("DRAFT: the period is "
                       "open",
                       0),
            0u);

  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  const fs::path closed = dir / "closed.html";
  ASSERT_EQ(tarvo({"report", book, "--period", "2026-01", "--output", closed.string()}).code, 0);
  for (const std::string& p : printed_pages(closed)) EXPECT_EQ(p.find("DRAFT"), std::string::npos);

  const std::string plugin =
      query(book, "SELECT plugin FROM runs WHERE period = ?1", "2026-01").at(0).at(0);
  const std::string hash = plugin.substr(plugin.rfind("xxh3 "));
  for (const fs::path& f : {page, closed}) {
    const fs::path dom = dom_of(f);
    EXPECT_EQ(xpath(dom, "//dl[@class='head']/dt[.='Book']/following-sibling::dd[1]//text()"),
              std::vector<std::string>{"book.db"});
    const std::string footer = xpath_value(dom, "string(//footer/p)");
    EXPECT_NE(footer.find("Run by the plug-in tarvo "), std::string::npos) << footer;
    EXPECT_NE(footer.find(", host ABI "), std::string::npos) << footer;
    EXPECT_NE(footer.find(hash), std::string::npos) << footer;
    const std::string html = slurp(f);
    for (const std::string& path : {dir.string(), std::string("libtarvo.so")}) {
      EXPECT_EQ(html.find(path), std::string::npos) << path;
    }
  }
}

// A period closed, reopened, corrected and run again is a draft of its next revision, which
// lists loan by loan what changed against the close it will replace; closed, it is that
// revision. The changes are against the run that close froze, kept in the history, not
// against the run the last rerun replaced.
class RevisedReport : public ReportInBrowser {
 protected:
  std::vector<std::string> changes(const fs::path& dom) {
    const std::string rows = "//table[@id='changes-table']/tbody/tr";
    const int n = std::stoi(xpath_value(dom, "count(" + rows + ")"));
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
      const std::string row = rows + "[" + std::to_string(i) + "]/td";
      out.push_back(xpath_value(dom, "string(" + row + "[1])") + " " +
                    xpath_value(dom, "string(" + row + "[3])") + " " +
                    xpath_value(dom, "string(" + row + "[4])") + " " +
                    xpath_value(dom, "string(" + row + "[5])"));
    }
    return out;
  }
  // The close of the period that a reopen undid, n-th from 1, as the report writes its time.
  std::string close_time(const std::string& book, int n) {
    return query(book,
                 "SELECT replace(replace(closed_at, 'T', ' '), 'Z', ' UTC') FROM closes "
                 "WHERE period = ?1 ORDER BY id LIMIT 1 OFFSET " +
                     std::to_string(n - 1),
                 "2026-01")
        .at(0)
        .at(0);
  }
  // The employees switched to the elapsed-day interest, then the period run again.
  void rerun(const std::string& book, const std::vector<std::string>& employees) {
    for (const std::string& e : employees) {
      ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "D", "--employee", e}).code, 0);
    }
    const Outcome run = tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"});
    ASSERT_EQ(run.code, 0) << run.err;
  }
  fs::path report(const std::string& book, const std::string& name) {
    const fs::path page = dir / name;
    const Outcome r = tarvo({"report", book, "--period", "2026-01", "--output", page.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    return page;
  }
};

TEST_F(RevisedReport, ListsWhatChangedAgainstTheCloseItReplaces) {
  const std::string book = demo_book();
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  ASSERT_EQ(tarvo({"reopen", book, "--period", "2026-01"}).code, 0);
  rerun(book, {"E-01"});

  // The draft: marked, and its changes are those `tarvo diff` gives against the run replaced.
  const fs::path draft = report(book, "draft.html");
  well_formed(draft);
  keep_screenshot(draft, "report-2026-01-draft-revision.png");
  const std::vector<std::string> pages = printed_pages(draft);
  EXPECT_EQ(pages_with(pages, "DRAFT"), pages.size());
  EXPECT_EQ(pages_with(pages,
                       "Draft of revision 2: once closed, it replaces the report of the "
                       "close of " +
                           close_time(book, 1),
                       false),
            1u);
  const json diff =
      json::parse(tarvo({"diff", book, "--period", "2026-01", "--format", "json"}).out);
  std::vector<std::string> want;
  for (const json& c : diff.at("changes")) {
    want.push_back(c.at("loan").get<std::string>() + " " + c.at("concept").get<std::string>() +
                   " " + cents(c.at("before").get<double>()) + " " +
                   cents(c.at("after").get<double>()));
  }
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(changes(dom_of(draft)), want);

  // Closed, it is revision 2, undrafted, with the same changes.
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  const fs::path second = report(book, "second.html");
  const fs::path dom = dom_of(second);
  EXPECT_EQ(xpath_value(dom, "string(//p[@id='revision'])"),
            "Revision 2, replacing the report of the close of " + close_time(book, 1) + ".");
  EXPECT_EQ(xpath_value(dom, "count(//p[@id='draft'])"), "0");
  EXPECT_EQ(changes(dom), want);

  // Reopened again, run twice: E-02 switched and switched back, then E-03 switched. Against
  // revision 2 only E-03's loan changed; against the run it replaced, E-02's did too.
  ASSERT_EQ(tarvo({"reopen", book, "--period", "2026-01"}).code, 0);
  rerun(book, {"E-02"});
  ASSERT_EQ(tarvo({"set", book, "MSP:TpCalcInt", "N", "--employee", "E-02"}).code, 0);
  rerun(book, {"E-03"});
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  const fs::path third = dom_of(report(book, "third.html"));
  EXPECT_EQ(xpath_value(third, "string(//p[@id='revision'])"),
            "Revision 3, replacing the report of the close of " + close_time(book, 2) + ".");
  const auto frozen = query(book,
                            "SELECT x.loan || ' ' || x.concept || ' ' || printf('%.2f', o.amount) "
                            "|| ' ' || printf('%.2f', x.amount) FROM results x "
                            "JOIN replaced_results o ON o.loan = x.loan AND o.concept = x.concept "
                            "AND o.run = (SELECT run FROM closes WHERE period = ?1 ORDER BY id "
                            "LIMIT 1 OFFSET 1) WHERE x.period = ?1 AND o.amount <> x.amount "
                            "ORDER BY x.loan, x.concept",
                            "2026-01");
  ASSERT_EQ(frozen.size(), 1u);
  EXPECT_EQ(frozen[0][0].rfind("PR-0003 ", 0), 0u) << frozen[0][0];
  EXPECT_EQ(changes(third), column(frozen, 0));
  EXPECT_EQ(json::parse(tarvo({"diff", book, "--period", "2026-01", "--format", "json"}).out)
                .at("changes")
                .size(),
            2u);
}

// However long the report, the footer is printed on the page of the sign-off. The books
// differ by one loan each, so that one of them ends its sign-off at the foot of a page.
TEST_F(ReportInBrowser, FooterNeverStandsAloneOnAPage) {
  for (int loans = 18; loans <= 24; ++loans) {
    std::string rows, schedule = "loan,capital,cuota\n", balances = "loan,concept,balance\n";
    for (int i = 1; i <= loans; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      rows += "L-" + n + ",E" + n + ",MEN,K,2025-01-01,1000,0,,0,0,,0,J\n";
      schedule += "L-" + n + ",100,120\n";
      balances += "L-" + n + ",C1,900\n";
    }
    const std::string name = "n" + std::to_string(loans);
    const std::string book =
        test_book(name + ".db", rows, {{"schedule", schedule}, {"balances", balances}});
    ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
    const fs::path page = dir / (name + ".html");
    ASSERT_EQ(tarvo({"report", book, "--period", "P1", "--output", page.string()}).code, 0);
    const std::vector<std::string> pages = printed_pages(page);
    ASSERT_EQ(pages_with(pages, "Made by tarvo", false), 1u) << loans;
    for (const std::string& p : pages) {
      if (p.find("Made by tarvo") == std::string::npos) continue;
      EXPECT_NE(p.find("Prepared by"), std::string::npos) << loans << " loans:\n" << p;
    }
  }
}

}  // namespace
}  // namespace tarvo::app
