// The line in plain words that the host adds under a halt of the plug-in, whose own text stays
// as it is: made from the call's figures, in the terminal, the report and explain.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/run/halt_words.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// One call's figures and the whole line expected from them; an empty words means that halt_words
// must add nothing.
struct Case {
  const char* name;
  HaltFigures figures;
  const char* words;
};

// Dates are day, month, year. Words are due only when the last interest date plus the days falls
// after the period's end plus its extra days: 2026-02-10 + 30 days is 2026-03-12, past 2026-02-28
// + 2 days = 2026-03-02. In the last row 2026-01-01 + 30 days is 2026-01-31, the end itself and
// not after it, so the text is empty.
const Case kCases[] = {
    {"not yet due",
     {"PR-0006", {15, 1, 2026}, 30, {31, 1, 2026}, 0},
     "(PR-0006: interest not yet due: last interest date 2026-01-15 plus 30 days falls after "
     "the period's end 2026-01-31)"},
    {"a period ending on 28 February counts to the 30th",
     {"PR-0007", {10, 2, 2026}, 30, {28, 2, 2026}, 2},
     "(PR-0007: interest not yet due: last interest date 2026-02-10 plus 30 days falls after "
     "the period's end 2026-02-28 plus 2 days)"},
    {"one day between charges",
     {"L", {31, 1, 2026}, 1, {31, 1, 2026}, 0},
     "(L: interest not yet due: last interest date 2026-01-31 plus 1 day falls after the "
     "period's end 2026-01-31)"},
    {"no last interest date",
     {"PR-0008", {}, 30, {31, 1, 2026}, 0},
     "(PR-0008: interest not yet due: the loan has no last interest date, nor a day its "
     "interest starts)"},
    {"due on the period's end: another halt, no words",
     {"L", {1, 1, 2026}, 30, {31, 1, 2026}, 0},
     ""},
};

TEST(HaltWords, FromTheFiguresOfTheCall) {
  for (const Case& c : kCases) EXPECT_EQ(halt_words(c.figures), c.words) << c.name;
}

// The closing newline matters: the terminal check appends the plain words straight after it.
constexpr const char* kMessage =
    "tarvo: halt: Prestamo PR-0006 empleado E-06 Intereses No Generados  MSP:F_Ult_Int "
    "15.01.2026 + MSP:Per_I 30 Mayor que CPR:F_Fin 31.01.2026 +  DiasExc# 0\n";
// Held without prefix or indent, since the terminal and explain's text each put their own before
// it.
constexpr const char* kWords =
    "(PR-0006: interest not yet due: last interest date 2026-01-15 plus 30 days falls after the "
    "period's end 2026-01-31)";

// Under the message on the terminal, on one thread or several; in the report under the same
// message; in explain, text and JSON.
TEST_F(Cli, AHaltIsToldInPlainWordsUnderItsOwnText) {
  const std::string book = demo_book();
  for (const char* jobs : {"1", "4"}) {
    const Outcome r = tarvo({"run", book, "--period", "2026-01", "--dry-run", "-j", jobs});
    ASSERT_EQ(r.code, 0) << r.err;
    // Message and words are sought as one string, so output of another thread landing between the
    // two lines would fail the test.
    EXPECT_NE(r.err.find(std::string(kMessage) + "tarvo:   " + kWords + "\n"), std::string::npos)
        << jobs << " threads\n"
        << r.err;
  }
  const Outcome report = tarvo({"report", book, "--period", "2026-01", "-o", "-"});
  ASSERT_EQ(report.code, 0) << report.err;
  // The report is HTML, where the apostrophe is escaped as &#39;, so kWords cannot be searched for
  // as it stands.
  EXPECT_NE(report.out.find("DiasExc# 0<br/><span class=\"plain\">(PR-0006: interest not yet "
                            "due: last interest date 2026-01-15 plus 30 days falls after the "
                            "period&#39;s end 2026-01-31)</span>"),
            std::string::npos)
      << report.out;
  const std::vector<std::string> explain = {"explain", book,     "--period",
                                            "2026-01", "--loan", "PR-0006"};
  const Outcome text = tarvo(explain);
  ASSERT_EQ(text.code, 0) << text.err;
  // Starting from the tail of the halt's own text proves that the words stand on the very next
  // line.
  EXPECT_NE(text.out.find("DiasExc# 0\n  " + std::string(kWords) + "\n"), std::string::npos)
      << text.out;
  std::vector<std::string> as_json = explain;
  as_json.insert(as_json.end(), {"--format", "json"});
  const Outcome json = tarvo(as_json);
  ASSERT_EQ(json.code, 0) << json.err;
  // Compared whole: the JSON field carries the words alone, with no indent or newline.
  EXPECT_EQ(nlohmann::json::parse(json.out)["halt_words"], kWords) << json.out;
}

}  // namespace
}  // namespace tarvo::app
