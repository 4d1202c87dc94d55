// The command line with a person at a terminal: the halt prompt and the progress line, in a
// pseudo-terminal (util-linux `script`).
#include <sqlite3.h>

#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/show/text_lines.h"
#include "conventions_fixture.h"
#include "host/tarvo_host.h"
#include "pty_session.h"
#include "tarvo_version.h"

namespace tarvo::app {
namespace {

TEST_F(Conventions, HaltPromptInATerminalAndAGoesOnForTheRest) {
  const std::string book = two_halts_book();
  const std::string run = bin() + " run " + sh_quote(book) + " --period P1 --format csv";
  const std::string prompt = "go on at all the rest? [e/g/a] ";
  // An answer it does not know asks again; "a" goes on past this halt and the next.
  const Outcome all = in_terminal(run + " --dry-run", "maybe\na\n");
  EXPECT_EQ(all.code, 0) << all.out;
  EXPECT_EQ(count(all.out, "tarvo: halt: Prestamo"), 2u) << all.out;
  EXPECT_EQ(count(all.out, prompt), 2u) << all.out;  // "maybe", then "a"
  EXPECT_EQ(count(all.out, "tarvo: answer e (end), g (go on) or a"), 1u) << all.out;
  EXPECT_NE(all.out.find("P1,E4,L-4,"), std::string::npos) << all.out;
  // "g" goes on past one halt only: the next asks again, and the end of input ends the run.
  const std::string before = slurp(book);
  const Outcome once = in_terminal(run, "g\n");
  EXPECT_EQ(once.code, 3) << once.out;
  EXPECT_EQ(count(once.out, prompt), 2u) << once.out;
  EXPECT_NE(once.out.find("stopped at the halt of loan \"L-4\""), std::string::npos) << once.out;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // "e" ends it at once.
  const Outcome end = in_terminal(run, "e\n");
  EXPECT_EQ(end.code, 3) << end.out;
  EXPECT_EQ(count(end.out, prompt), 1u) << end.out;
}

// Standard input a terminal but standard error not: no one can see a prompt, so none is
// shown and the run goes on, as --on-halt's default says.
TEST_F(Conventions, NoPromptWhenStandardErrorIsNotATerminal) {
  const std::string book = two_halts_book();
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  const Outcome r = in_terminal(bin() + " run " + sh_quote(book) + " --period P1 --format csv > " +
                                    sh_quote(out) + " 2> " + sh_quote(err),
                                "e\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find("[e/g/a]"), std::string::npos) << r.out;  // the terminal echoes "e"
  const std::string e = slurp(err);
  EXPECT_EQ(count(e, "tarvo: halt: "), 2u) << e;
  EXPECT_EQ(e.find("[e/g/a]"), std::string::npos) << e;
  EXPECT_NE(slurp(out).find("P1,E4,L-4,"), std::string::npos);
}

TEST_F(Conventions, ProgressLineNeverSharesALineWithRows) {
  const std::string book = (dir / "big.db").string();
  ASSERT_EQ(tarvo({"gen", book, "--loans", "150000", "--entries", "2", "-q"}).code, 0);
  // Its total is of the loans the run calls: not those retired.
  ASSERT_EQ(
      tarvo({"delete", book, "loans", "L000000007", "L000000070", "--retire-from", "2026-01"}).code,
      0);
  const Outcome t = in_terminal(
      bin() + " run " + sh_quote(book) + " --period 2026-01 --format csv --dry-run", "");
  ASSERT_EQ(t.code, 0);
  EXPECT_NE(t.out.find(" of 149,998 loans, "), std::string::npos) << "no progress line shown";
  const std::vector<std::string> screen = screen_of(t.out);
  std::size_t rows = 0;
  for (const std::string& l : screen) {
    if (l.find("tarvo: run") != std::string::npos) {
      ADD_FAILURE() << "left on the screen: " << l;
    } else if (l.rfind("2026-01,", 0) == 0) {
      ++rows;
    }
  }
  EXPECT_GT(rows, 150000u);
}

}  // namespace
}  // namespace tarvo::app
