// The employees' names and the concepts' descriptions in the period report, as a person sees
// them in headless Chromium (the fixture of report_browser_test.cpp): each beside its key, as
// it was typed, and on a book whose words are hostile to a page that would paste them in as
// they are (markup, quotes, ampersands, a right-to-left name, combining marks, a name too long
// for its column) none of them becomes an element, runs, or widens the page.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report_browser.h"

namespace tarvo::app {
namespace {

// A CSV field as a spreadsheet writes it: quoted, its quotes doubled.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

class ReportNames : public ReportInBrowser {
 protected:
  // How the browser laid the words out: each one whose box leaves its row, and a page wider
  // than the window, one a line; "ok" when there is none (as chart_layout measures the chart).
  std::vector<std::string> words_layout(const fs::path& page) {
    static constexpr const char* kProbe = R"js(
const box = e => e.getBoundingClientRect();
const found = [];
if (document.documentElement.scrollWidth > window.innerWidth) found.push('the page is wider than the window');
document.querySelectorAll('.words').forEach(w => {
  const a = box(w), row = box(w.closest('tr'));
  if (a.left < row.left - 0.5 || a.right > row.right + 0.5) found.push('outside its row: ' + w.textContent.slice(0, 20));
});
const out = document.createElement('pre');
out.id = 'layout';
out.textContent = found.length ? found.join('\n') : 'ok';
document.body.append(out);
)js";
    std::string html = slurp(page);
    html.insert(html.rfind("</body>"), std::string("<script>") + kProbe + "</script>\n");
    const fs::path copy = dir / "words-probe.html";
    spit(copy, html);
    return xpath(dom_of(copy), "//pre[@id='layout']/text()");
  }
};

TEST_F(ReportNames, HostileNamesAndDescriptionsAreShownAsTyped) {
  const std::string book = hostile_book();
  struct Word {
    const char* name;
    std::string key, word;
  };
  // The employees with rows, in employee order (bytes), and the concepts in code order.
  const Word names[] = {
      {"markup, a combining mark", kScriptEmployee, "<script>alert(1)</script> Zoe\u0308"},
      {"quotes, ampersands, too long for its column", kQuoteEmployee,
       "Ana & \"Bea\" 'Cruz' &amp; " + std::string(170, 'W')},
      {"right to left, with its points", kOverrideEmployee,
       "\u05d3\u05b8\u05bc\u05d5\u05b4\u05d3 \u05db\u05b9\u05bc\u05d4\u05b5\u05df"},
  };
  const Word descriptions[] = {
      {"a quote that ends an attribute", "\"><i", "\"><i onclick=alert(1)>x"},
      {"an element that runs", "<b>", "<img src=x onerror=alert(1)> Cuota"},
      {"markup that would end the table", "C&2", "</td></tr></table><h1>Intereses & mora"},
  };
  std::string employees = "employee,name\n", concepts = "code,description\n";
  for (const Word& w : names) employees += quoted(w.key) + "," + quoted(w.word) + "\n";
  for (const Word& w : descriptions) concepts += quoted(w.key) + "," + quoted(w.word) + "\n";
  spit(dir / "e.csv", employees);
  spit(dir / "c.csv", concepts);
  ASSERT_EQ(tarvo({"import", book, "employees", (dir / "e.csv").string()}).code, 0);
  ASSERT_EQ(tarvo({"import", book, "concepts", (dir / "c.csv").string()}).code, 0);

  const fs::path page = dir / "names.html";
  const Outcome made = tarvo({"report", book, "--period", "P1", "--output", page.string()});
  ASSERT_EQ(made.code, 0) << made.err;
  well_formed(page);
  EXPECT_EQ(words_layout(page), std::vector<std::string>{"ok"});
  EXPECT_EQ(chart_layout(page), std::vector<std::string>{"ok"});
  const fs::path dom = dom_of(page);
  for (const char* element : {"script", "img", "b", "u", "i", "h1"}) {
    EXPECT_EQ(xpath_value(dom, std::string("count(//") + element + ")"),
              element == std::string("h1") ? "1" : "0")
        << element;
  }
  EXPECT_EQ(xpath_value(dom, "count(//@*[starts-with(name(), 'on')])"), "0");

  const std::string rows = "//table[@id='rows-table']";
  EXPECT_EQ(
      xpath(dom, rows + "/thead//th/text()"),
      (std::vector<std::string>{"Employee", "Name", "Loan", "Concept", "Description", "Amount"}));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i].name);
    const std::string employee = rows + "/tbody[@class='employee'][" + std::to_string(i + 1) + "]";
    EXPECT_EQ(xpath_value(dom, "string(" + employee + "/tr[1]/td[2])"), names[i].word);
    EXPECT_EQ(
        xpath_value(dom, "string(" + employee + "/tr[@class='subtotal']/th/span[@class='words'])"),
        names[i].word);
  }
  for (std::size_t i = 0; i < std::size(descriptions); ++i) {
    SCOPED_TRACE(descriptions[i].name);
    const std::string total =
        "//table[@id='totals-table']/tbody[1]/tr[" + std::to_string(i + 1) + "]";
    EXPECT_EQ(xpath_value(dom, "string(" + total + "/td[@class='words'])"), descriptions[i].word);
  }
  // Every row shows its concept's description beside the code.
  EXPECT_EQ(xpath_value(dom, "count(" + rows + "//tr[td[4]='<b>'][td[5]!='" +
                                 "<img src=x onerror=alert(1)> Cuota'])"),
            "0");
  keep_screenshot(page, "report-names.png");
}

// A book that keeps no names nor descriptions prints the report it always did: no column of
// words.
TEST_F(ReportNames, NoWordsNoColumns) {
  const std::string book = hostile_book();
  const fs::path page = dir / "plain.html";
  ASSERT_EQ(tarvo({"report", book, "--period", "P1", "--output", page.string()}).code, 0);
  const fs::path dom = dom_of(page);
  EXPECT_EQ(xpath(dom, "//table[@id='rows-table']/thead//th/text()"),
            (std::vector<std::string>{"Employee", "Loan", "Concept", "Amount"}));
  EXPECT_EQ(xpath_value(dom, "count(//*[@class='words'])"), "0");
}

}  // namespace
}  // namespace tarvo::app
