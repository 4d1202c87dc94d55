// A dry run is a draft and a writing run a posting, and each says which it is: the table of a
// dry run says in its head that nothing is posted, a posting ends with one confirmation line on
// standard error (-q leaves it out), and the JSON summary carries dry_run. The machine forms
// are otherwise the same bytes, and `results` shows a posting's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "pty_session.h"

namespace tarvo::app {
namespace {

constexpr const char* kDraftHead = "dry run: nothing is posted, the book stays as it was";

// A small book without halts: L-1 and L-2 get rows, L-3 (no balance) gets nothing.
class Drafts : public Cli {
 protected:
  std::string book() {
    return test_book("drafts.db",
                     "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
                     "L-2,E2,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n"
                     "L-3,E3,MEN,K,2025-06-01,3000,0,A,12,30,,1,J\n",
                     {
                         {"schedule", "loan,capital,cuota\nL-1,100,120\nL-2,100,200\n"},
                         {"balances", "loan,concept,balance\nL-1,C1,900\nL-2,C1,1900\n"},
                     });
  }

  static std::string last_line(const std::string& s) {
    if (s.empty()) return "";
    const std::size_t end = s.back() == '\n' ? s.size() - 1 : s.size();
    const std::size_t start = s.rfind('\n', end - 1);
    return s.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
  }
};

TEST_F(Drafts, EachFormTellsADraftFromAPosting) {
  const std::string b = book();
  struct Case {
    const char* format;
    bool same_bytes;  // the dry run's output is the posting's
  };
  const Case cases[] = {{"csv", true}, {"json", false}, {"table", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const Outcome dry = tarvo({"run", b, "--period", "P1", "--format", c.format, "--dry-run"});
    const Outcome posted = tarvo({"run", b, "--period", "P1", "--format", c.format});
    const Outcome shown = tarvo({"results", b, "--period", "P1", "--format", c.format});
    ASSERT_EQ(dry.code, 0) << dry.err;
    ASSERT_EQ(posted.code, 0) << posted.err;
    EXPECT_EQ(shown.out, posted.out);  // results: byte for byte what was posted
    EXPECT_EQ(dry.out == posted.out, c.same_bytes) << dry.out;
    if (std::string(c.format) == "json") {
      EXPECT_EQ(json::parse(dry.out)["summary"]["dry_run"], true);
      EXPECT_EQ(json::parse(posted.out)["summary"]["dry_run"], false);
    }
    const bool head = dry.out.find(std::string("\n") + kDraftHead + "\n") != std::string::npos;
    EXPECT_EQ(head, std::string(c.format) == "table") << dry.out;
    EXPECT_EQ(posted.out.find(kDraftHead), std::string::npos) << posted.out;
  }
}

TEST_F(Drafts, APostingEndsWithOneConfirmationLine) {
  const std::string b = book();
  struct Case {
    const char* name;
    std::vector<std::string> extra;  // after run BOOK --period P1
    std::string last;                // the last line on standard error; "": nothing there
  };
  const Case cases[] = {
      {"a dry run posts nothing", {"--dry-run"}, ""},
      {"the first posting", {}, "tarvo: posted 5 rows for period P1 (run 1)"},
      {"a rerun names the run it replaces",
       {"--format", "csv"},
       "tarvo: posted 5 rows for period P1 (run 2, replacing run 1)"},
      {"on several threads",
       {"--jobs", "3"},
       "tarvo: posted 5 rows for period P1 (run 3, replacing run 2)"},
      {"-q", {"-q"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"run", b, "--period", "P1"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(last_line(r.err), c.last) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.last.empty() ? 0 : 1) << r.err;
  }
}

// What a person at a terminal sees: the head of a dry run's table, and after a posting's
// summary the confirmation, as the last line on the screen.
TEST_F(Drafts, InATerminalTheDraftHeadAndTheConfirmationShow) {
  const std::string b = book();
  const PtySession dry = pty_session({"run", b, "--period", "P1", "--dry-run"});
  ASSERT_EQ(dry.code, 0) << dry.raw;
  ASSERT_GE(dry.screen.size(), 3u) << dry.raw;
  EXPECT_EQ(dry.screen[0], "period P1: 2026-01-01 to 2026-01-31, payroll type MEN");
  EXPECT_EQ(dry.screen[1], kDraftHead);
  EXPECT_EQ(dry.screen[2], "");
  EXPECT_EQ(dry.raw.find("tarvo: posted"), std::string::npos) << dry.raw;

  const PtySession posting = pty_session({"run", b, "--period", "P1"});
  ASSERT_EQ(posting.code, 0) << posting.raw;
  ASSERT_GE(posting.screen.size(), 3u) << posting.raw;
  EXPECT_EQ(posting.screen[1], "");  // no draft head
  EXPECT_EQ(posting.screen.back(), "tarvo: posted 5 rows for period P1 (run 1)") << posting.raw;
  EXPECT_EQ(posting.screen[posting.screen.size() - 2], "no halt messages") << posting.raw;

  const PtySession quiet = pty_session({"run", b, "--period", "P1", "-q"});
  ASSERT_EQ(quiet.code, 0) << quiet.raw;
  EXPECT_EQ(quiet.screen.back(), "no halt messages") << quiet.raw;
}

}  // namespace
}  // namespace tarvo::app
