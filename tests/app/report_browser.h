// The fixture of the tests of the period report in headless Chromium (report_browser_test.cpp):
// the browser, strict parsers, XPath on the DOM it built, and the book read with SQLite.
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/show/text_lines.h"
#include "report_books.h"

namespace tarvo::app {

inline std::string cents(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Rows of one query on the book, each column as text (reals to the cent).
inline std::vector<std::vector<std::string>> query(const std::string& book, const std::string& sql,
                                                   const std::string& param) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(book.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
  sqlite3_bind_text(st, 1, param.c_str(), -1, SQLITE_TRANSIENT);
  std::vector<std::vector<std::string>> rows;
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_FLOAT) {
        row.push_back(cents(sqlite3_column_double(st, i)));
      } else {
        const auto* t = sqlite3_column_text(st, i);
        row.emplace_back(t ? reinterpret_cast<const char*>(t) : "");
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return rows;
}

inline std::vector<std::string> column(const std::vector<std::vector<std::string>>& rows,
                                       std::size_t i) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.at(i));
  return out;
}

class ReportInBrowser : public ReportCli {
 protected:
  void SetUp() override {
    ReportCli::SetUp();
    ASSERT_NE(std::string(TARVO_CHROMIUM), "")
        << "no headless Chromium found: bash scripts/setup.sh installs chromium-headless-shell";
    ASSERT_NE(std::string(TARVO_XMLLINT), "") << "no xmllint: bash scripts/setup.sh installs it";
    ASSERT_NE(std::string(TARVO_TIDY), "") << "no tidy: bash scripts/setup.sh installs it";
    ASSERT_NE(std::string(TARVO_PDFTOTEXT), "")
        << "no pdftotext: bash scripts/setup.sh installs poppler-utils";
  }

  Outcome shell(const std::string& cmd) {
    const std::string line = cmd + " > " + sh_quote((dir / "sh.out").string()) + " 2> " +
                             sh_quote((dir / "sh.err").string()) + " < /dev/null";
    const int st = std::system(line.c_str());
    Outcome r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(dir / "sh.out");
    r.err = slurp(dir / "sh.err");
    return r;
  }

  // Chromium on the page with what to do (a screenshot, a PDF, the DOM on standard output),
  // with a profile of its own each time; at most a minute.
  Outcome chromium(const fs::path& page, const std::string& what) {
    char profile[] = "/tmp/tarvo-chromium-XXXXXX";
    EXPECT_NE(::mkdtemp(profile), nullptr);
    std::string cmd = "timeout -k 5 60 " + sh_quote(TARVO_CHROMIUM) +
                      " --headless --disable-gpu --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --user-data-dir=" +
                      sh_quote(profile);
    if (::geteuid() == 0) cmd += " --no-sandbox";
    cmd += " " + what + " " + sh_quote("file://" + fs::absolute(page).string());
    const Outcome r = shell(cmd);
    fs::remove_all(profile);
    EXPECT_EQ(r.code, 0) << "chromium " << what << ": " << r.err;
    return r;
  }

  // The page printed on A4 by Chromium, as the text of each printed page (pdftotext, in the
  // order the PDF draws it, so that a word drawn aslant is a line of its own).
  std::vector<std::string> printed_pages(const fs::path& page) {
    const fs::path pdf = dir / (page.stem().string() + ".pdf");
    chromium(page, "--no-pdf-header-footer --print-to-pdf=" + sh_quote(pdf.string()));
    const Outcome text =
        shell(sh_quote(TARVO_PDFTOTEXT) + " -raw " + sh_quote(pdf.string()) + " -");
    EXPECT_EQ(text.code, 0) << text.err;
    std::vector<std::string> pages;
    std::istringstream in(text.out);
    for (std::string p; std::getline(in, p, '\f');) pages.push_back(p);
    if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) {
      pages.pop_back();  // what follows the last page's form feed
    }
    EXPECT_FALSE(pages.empty()) << pdf;
    return pages;
  }

  // A screenshot of the page kept in the build folder for a person to look at.
  void keep_screenshot(const fs::path& page, const std::string& name) {
    const fs::path shot = dir / name;
    chromium(page, "--screenshot=" + sh_quote(shot.string()) + " --window-size=1280,1300");
    EXPECT_EQ(slurp(shot).substr(1, 3), "PNG");
    fs::copy_file(shot, fs::path(TARVO_SHOTS_DIR) / name, fs::copy_options::overwrite_existing);
  }

  // The DOM that Chromium built from the page, in a file for xmllint.
  fs::path dom_of(const fs::path& page) {
    const Outcome dom = chromium(page, "--dump-dom");
    EXPECT_NE(dom.out.find("</html>"), std::string::npos) << dom.err;
    const fs::path f = dir / "dom.html";
    spit(f, dom.out);
    return f;
  }

  // How the browser laid the chart out: each text that leaves the drawing or meets another
  // text, and each amount that does not stand past the end of its bar, one a line; "ok" when
  // there is none. A script added to a copy of the page (the report itself has none) measures
  // the boxes and writes what it found into the DOM.
  std::vector<std::string> chart_layout(const fs::path& page) {
    static constexpr const char* kProbe = R"js(
const box = e => e.getBoundingClientRect();
const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const svg = document.querySelector('svg.chart');
const all = box(svg);
const texts = [...svg.querySelectorAll('text')];
const found = [];
texts.forEach((t, i) => {
  const a = box(t);
  if (a.width === 0) found.push('not drawn: ' + t.textContent);
  if (a.left < all.left || a.right > all.right || a.top < all.top || a.bottom > all.bottom)
    found.push('outside the drawing: ' + t.textContent);
  texts.slice(i + 1).forEach(u => { if (meet(a, box(u))) found.push(t.textContent + ' meets ' + u.textContent); });
});
const bars = [...svg.querySelectorAll('.bar')], values = [...svg.querySelectorAll('.bar-value')];
bars.forEach((b, i) => { if (box(values[i]).left < box(b).right) found.push('on its bar: ' + values[i].textContent); });
const out = document.createElement('pre');
out.id = 'layout';
out.textContent = found.length ? found.join('\n') : 'ok';
document.body.append(out);
)js";
    std::string html = slurp(page);
    html.insert(html.rfind("</body>"), std::string("<script>") + kProbe + "</script>\n");
    const fs::path copy = dir / "probe.html";
    spit(copy, html);
    return xpath(dom_of(copy), "//pre[@id='layout']/text()");
  }

  // What an XPath gives on the DOM: each text node of a node set on its line, or the value
  // of a string or number expression.
  std::vector<std::string> xpath(const fs::path& dom, const std::string& expr) {
    const Outcome r = shell(sh_quote(TARVO_XMLLINT) + " --html --xpath " + sh_quote(expr) + " " +
                            sh_quote(dom.string()));
    return lines_of(r.out);
  }
  std::string xpath_value(const fs::path& dom, const std::string& expr) {
    const std::vector<std::string> l = xpath(dom, expr);
    return l.empty() ? "" : l[0];
  }

  void repeat_warning(const std::string& book, const std::string& period, const fs::path& dom);
  void print(const fs::path& page);
  void without_rows(const std::string& book, const std::string& period, const fs::path& dom);
  void totals(const std::string& book, const std::string& period, const fs::path& dom);

  // Strict parsers on the page: XML well-formedness and tidy's HTML5 rules print nothing;
  // libxml2's HTML parser, which predates HTML5, may only name the HTML5 and SVG elements it
  // does not know.
  void well_formed(const fs::path& page) {
    const Outcome xml = shell(sh_quote(TARVO_XMLLINT) + " --noout " + sh_quote(page.string()));
    EXPECT_EQ(xml.code, 0);
    EXPECT_EQ(xml.out + xml.err, "");
    const Outcome tidy = shell(sh_quote(TARVO_TIDY) + " -q -e " + sh_quote(page.string()));
    EXPECT_EQ(tidy.code, 0);
    EXPECT_EQ(tidy.out + tidy.err, "");
    const Outcome html =
        shell(sh_quote(TARVO_XMLLINT) + " --html --noout " + sh_quote(page.string()));
    EXPECT_EQ(html.code, 0);
    const std::set<std::string> newer = {"header", "section", "figure", "figcaption", "footer",
                                         "svg",    "g",       "line",   "rect",       "text"};
    const std::regex unknown(R"(^.*:\d+: HTML parser error : Tag (\w+) invalid$)");
    const std::vector<std::string> l = lines_of(html.out + html.err);
    for (std::size_t i = 0; i < l.size(); ++i) {
      std::smatch m;
      if (std::regex_match(l[i], m, unknown) && newer.count(m[1].str())) {
        i += 2;  // the line of the page and the caret under it
        continue;
      }
      ADD_FAILURE() << "xmllint --html: " << l[i];
    }
  }
};

// The repeat warning as the run's JSON summary gives it: how many loans, the closed period,
// and the loans it names (the report names more of them); or none.
inline void ReportInBrowser::repeat_warning(const std::string& book, const std::string& period,
                                            const fs::path& dom) {
  const Outcome out = tarvo({"results", book, "--period", period, "--format", "json"});
  const json summary = json::parse(out.out).at("summary");
  const std::string warning = xpath_value(dom, "string(//*[@id='repeats'])");
  if (!summary.contains("repeats")) {
    EXPECT_EQ(warning.rfind("No loan charges the installment of the latest closed period", 0), 0u)
        << warning;
    return;
  }
  const json& r = summary.at("repeats");
  const int n = r.at("count").get<int>();
  EXPECT_EQ(warning.rfind(std::to_string(n) + (n == 1 ? " loan charges" : " loans charge") +
                              " the installment of closed period " +
                              r.at("closed_period").get<std::string>() + " again",
                          0),
            0u)
      << warning;
  for (const json& loan : r.at("loans")) {
    EXPECT_NE(warning.find(loan.get<std::string>()), std::string::npos) << warning;
  }
}

// A screenshot for a person, kept beside the test; a PDF on A4.
inline void ReportInBrowser::print(const fs::path& page) {
  const fs::path shot = dir / "report.png";
  chromium(page, "--screenshot=" + sh_quote(shot.string()) + " --window-size=1280,2000");
  const std::string png = slurp(shot);
  EXPECT_GT(png.size(), 10000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  fs::copy_file(shot, TARVO_REPORT_SHOT, fs::copy_options::overwrite_existing);
  const fs::path pdf = dir / "report.pdf";
  chromium(page, "--no-pdf-header-footer --print-to-pdf=" + sh_quote(pdf.string()));
  const std::string pdf_bytes = slurp(pdf);
  EXPECT_EQ(pdf_bytes.substr(0, 5), "%PDF-");
  // A4 is 595.28 x 841.89 points; Chromium writes it in whole CSS pixels.
  EXPECT_TRUE(
      std::regex_search(pdf_bytes, std::regex(R"(/MediaBox \[0 0 59[45]\.\d+ 84[12]\.\d+\])")))
      << "no A4 page in the PDF";
}

// The loans that got nothing, with the words of the run's summary for each group of reasons,
// as `tarvo results` prints it: "  2 loans: the balance is not positive: PR-0009, PR-0011", or
// each concept's reason with the concept after it, then the loans.
inline void ReportInBrowser::without_rows(const std::string& book, const std::string& period,
                                          const fs::path& dom) {
  const auto nothing =
      query(book, "SELECT loan FROM loan_runs WHERE period = ?1 AND rows = 0 ORDER BY seq", period);
  ASSERT_FALSE(nothing.empty());
  EXPECT_EQ(xpath(dom, "//table[@id='without-rows']/tbody/tr/td[2]/text()"), column(nothing, 0));
  const Outcome results = tarvo({"results", book, "--period", period});
  std::multiset<std::string> summary_words, page_words;
  const std::regex group(R"(^  (\d+) loans?: (.*): [^:]*$)");
  for (const std::string& l : lines_of(results.out)) {
    std::smatch m;
    if (!std::regex_match(l, m, group)) continue;
    for (int n = std::stoi(m[1].str()); n > 0; --n) summary_words.insert(m[2].str());
  }
  ASSERT_FALSE(summary_words.empty()) << results.out;
  const std::string rows = "//table[@id='without-rows']/tbody/tr";
  const int without = std::stoi(xpath_value(dom, "count(" + rows + ")"));
  const char* concepts[] = {"installment", "interest", "additional charge"};
  for (int i = 1; i <= without; ++i) {
    const std::vector<std::string> why =
        xpath(dom, rows + "[" + std::to_string(i) + "]/td[@class='reason']/text()");
    std::string words;
    if (why.size() == 1) {
      words = why[0];
    } else {
      for (std::size_t c = 0; c < why.size() && c < 3; ++c) {
        words += std::string(c ? "; " : "") + why[c] + " (" + concepts[c] + ")";
      }
    }
    page_words.insert(words);
  }
  EXPECT_EQ(page_words, summary_words);
}

// The totals per concept (the table, the chart's bars, the grand total) and every employee's
// subtotal in employee order with the grand total under them, as the book sums them.
inline void ReportInBrowser::totals(const std::string& book, const std::string& period,
                                    const fs::path& dom) {
  const auto totals = query(book,
                            "SELECT concept, count(*), total(amount) FROM results WHERE period = "
                            "?1 GROUP BY concept ORDER BY concept",
                            period);
  ASSERT_FALSE(totals.empty());
  const std::string t = "//table[@id='totals-table']/tbody[1]/tr";
  EXPECT_EQ(xpath(dom, t + "/th/text()"), column(totals, 0));
  EXPECT_EQ(xpath(dom, t + "/td[@class='count']/text()"), column(totals, 1));
  EXPECT_EQ(xpath(dom, t + "/td[@class='amount']/text()"), column(totals, 2));
  EXPECT_EQ(xpath(dom, "//svg//*[@class='bar-label']/text()"), column(totals, 0));
  EXPECT_EQ(xpath(dom, "//svg//*[@class='bar-value']/text()"), column(totals, 2));
  EXPECT_EQ(xpath_value(dom, "count(//svg//*[@class='bar'])"), std::to_string(totals.size()));
  const std::vector<std::string> titles = xpath(dom, "//svg//*[@class='axis-title']/text()");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[1], "Concept");
  EXPECT_EQ(titles[0].rfind("Amount", 0), 0u);
  EXPECT_GE(xpath(dom, "//svg//*[@class='tick']/text()").size(), 3u);
  const auto all =
      query(book, "SELECT total(amount), count(*) FROM results WHERE period = ?1", period);
  EXPECT_EQ(
      xpath(dom,
            "//table[@id='totals-table']/tbody[@class='grand-total']//td[@class='amount']/text()"),
      std::vector<std::string>{all[0][0]});

  // Every employee's subtotal in employee order, and the grand total under them.
  const auto per_employee = query(book,
                                  "SELECT employee, count(*), total(amount) FROM results WHERE "
                                  "period = ?1 GROUP BY employee ORDER BY employee",
                                  period);
  const std::string s = "//table[@id='rows-table']//tr[@class='subtotal']";
  EXPECT_EQ(xpath(dom, s + "/th/span[@class='code']/text()"), column(per_employee, 0));
  EXPECT_EQ(xpath(dom, s + "/td[@class='amount']/text()"), column(per_employee, 2));
  EXPECT_EQ(
      xpath_value(dom, "count(//table[@id='rows-table']/tbody[@class='employee']/tr[not(@class)])"),
      all[0][1]);
  EXPECT_EQ(
      xpath(dom,
            "//table[@id='rows-table']/tbody[@class='grand-total']//td[@class='amount']/text()"),
      std::vector<std::string>{all[0][0]});
}

}  // namespace tarvo::app
