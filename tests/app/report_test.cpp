// tarvo report: the escape of the book's texts into the page, and the command's edges: what
// it refuses, the file put in place whole, standard output, the same bytes for the same book.
// What the page shows is checked in a real browser (report_browser_test.cpp).
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/show/html_text.h"
#include "report_books.h"

namespace tarvo::app {
namespace {

struct EscapeCase {
  const char* name;
  std::string text, html;
};

TEST(HtmlText, MarkupAndWhatCannotBeSeenStayText) {
  const std::vector<EscapeCase> cases = {
      {"plain", "PR-0001", "PR-0001"},
      {"script element", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"ampersand", "R&D", "R&amp;D"},
      {"an entity stays its letters", "&amp;&lt;", "&amp;amp;&amp;lt;"},
      {"double quote ends no attribute", "a\" onload=\"x", "a&quot; onload=&quot;x"},
      {"single quote ends no attribute", "a' onload='x", "a&#39; onload=&#39;x"},
      {"closing tag", "</td></tr><tr>", "&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;"},
      {"comment", "<!-- x -->", "&lt;!-- x --&gt;"},
      {"right-to-left override", "PR-1\u202e2", "PR-1\\u202e2"},
      {"isolates and marks", "\u2066a\u2069\u200f", "\\u2066a\\u2069\\u200f"},
      {"zero-width space", "PR-\u200b1", "PR-\\u200b1"},
      {"escape control", "L\x1b[2J", "L\\x1b[2J"},
      {"NUL and newline", std::string("a\0b\n", 4), "a\\x00b\\x0a"},
      {"byte that is not UTF-8", "Jos\xe9", "Jos\\xe9"},
      {"C1 control", "a\u0085b", "a\\u0085b"},
      {"noncharacter", "a\ufdd0b\uffffc", "a\\ufdd0b\\uffffc"},
      {"noncharacter past the first plane", "\U0001fffe", "\\U0001fffe"},
      {"letters stay", "M\u00fcller \u05e9\u05dc\u05d5\u05dd \u4e2d",
       "M\u00fcller \u05e9\u05dc\u05d5\u05dd \u4e2d"},
      {"emoji stays", "\U0001f600", "\U0001f600"},
  };
  for (const EscapeCase& c : cases) EXPECT_EQ(html_text(c.text), c.html) << c.name;
}

using Report = ReportCli;

struct RefusedCase {
  const char* name;
  std::vector<std::string> args;  // after "report"; BOOK and OUT stand for the paths
  int code;
  const char* says;
};

TEST_F(Report, RefusesWhatItCannotReportAndWritesNothing) {
  const std::string book = demo_book();
  const std::string out = (dir / "out.html").string();
  const std::vector<RefusedCase> cases = {
      {"unknown period", {"BOOK", "--period", "2031-01", "-o", "OUT"}, 2, "unknown period"},
      {"period never run", {"BOOK", "--period", "2026-02", "-o", "OUT"}, 2, "has no stored run"},
      {"no such book", {"nobook.db", "--period", "2026-01", "-o", "OUT"}, 2, "nobook.db"},
      {"folder not there", {"BOOK", "--period", "2026-01", "-o", "DIR/none/r.html"}, 2, "none"},
      {"output is a folder", {"BOOK", "--period", "2026-01", "-o", "DIR"}, 2, "folder"},
      {"no output named", {"BOOK", "--period", "2026-01"}, 2, "--output"},
  };
  for (const RefusedCase& c : cases) {
    std::vector<std::string> args = {"report"};
    for (std::string a : c.args) {
      if (a == "BOOK") a = book;
      if (a == "OUT") a = out;
      if (a.rfind("DIR", 0) == 0) a = dir.string() + a.substr(3);
      args.push_back(a);
    }
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_FALSE(fs::exists(out)) << c.name;
    EXPECT_FALSE(fs::exists(dir / "none")) << c.name;
  }
}

// The names in dir that are not the books and the scratch files of the fixture.
std::vector<std::string> files_beside(const fs::path& dir, const std::string& except) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n != except) names.push_back(n);
  }
  return names;
}

TEST_F(Report, ReplacesTheFileWholeAndLeavesNothingBeside) {
  const std::string book = demo_book();
  fs::create_directory(dir / "print");
  const fs::path out = dir / "print" / "report.html";
  spit(out, "the report of last month\n");

  // A report that fails leaves the file as it was; one that does not replaces it (--force).
  const Outcome refused =
      tarvo({"report", book, "--period", "2026-02", "-o", out.string(), "--force"});
  EXPECT_EQ(refused.code, 2);
  EXPECT_EQ(slurp(out), "the report of last month\n");

  const Outcome r = tarvo({"report", book, "--period", "2026-01", "-o", out.string(), "--force"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "tarvo: report of period 2026-01 written to " + out.string() + "\n");
  const std::string page = slurp(out);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
  EXPECT_EQ(files_beside(dir / "print", ""), std::vector<std::string>{"report.html"});
  // Readable by others, as any new file is (the temporary file was private).
  struct stat st {};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0044, 0044u);

  // -q says nothing; the page is the same for the same book, and "-" writes it out.
  const Outcome quiet =
      tarvo({"-q", "report", book, "--period", "2026-01", "-o", out.string(), "--force"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(slurp(out), page);
  const Outcome to_stdout = tarvo({"report", book, "--period", "2026-01", "--output", "-"});
  EXPECT_EQ(to_stdout.code, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, page);
  EXPECT_EQ(to_stdout.err, "");
}

TEST_F(Report, FullStandardOutputIsAFailure) {
  const std::string book = demo_book();
  const Outcome r = tarvo({"report", book, "--period", "2026-01", "-o", "-"}, "", "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
}

TEST_F(Report, HostileTextsOfTheBookStayText) {
  const std::string book = hostile_book();
  const Outcome r = tarvo({"report", book, "--period", "P1", "-o", "-"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& page = r.out;
  for (const char* raw : {"<script", "<img", "<b>", "<u>", "<i", "\u202e", "\"q\""}) {
    EXPECT_EQ(page.find(raw), std::string::npos) << raw;
  }
  for (const char* shown :
       {"&lt;script&gt;x&lt;/script&gt;", "&lt;img src=x&gt;", "L&amp;amp;2",
        "A&amp;B &quot;q&quot; &#39;r&#39;", "L-3\\u202eevil", "E3\\u202e&lt;u&gt;", "&lt;b&gt;",
        "&quot;&gt;&lt;i", "E4 \u05e9\u05dc\u05d5\u05dd"}) {
    EXPECT_NE(page.find(shown), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace tarvo::app
