// The command line as people know it from other tools: help, version, mistakes with a
// suggestion, lower-case messages, no colour or controls off a terminal, completion, the man
// page, -q and -v, pipes that end early, plurals (a person at a terminal: terminal_test.cpp).
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/show/text_lines.h"
#include "conventions_fixture.h"
#include "host/tarvo_host.h"
#include "tarvo_version.h"

namespace tarvo::app {
namespace {

// The subcommands that `tarvo help` lists, under the steps of a month, in their order.
std::vector<std::string> listed_subcommands(const std::string& help) {
  // Reads the help line by line with one flag: nothing counts until the line starting with
  // "Subcommands", and reading ends at the closing "Run `tarvo help" line. The names come back in
  // printed order and with any repeats, which the comparison with the completion relies on.
  std::vector<std::string> subs;
  bool in = false;
  for (const std::string& l : lines_of(help)) {
    // rfind with position 0 can match only at the start of the line, so this is a prefix check;
    // the same form is used throughout.
    if (l.rfind("Subcommands", 0) == 0) {
      in = true;
    } else if (in && l.size() > 2 && l[0] == ' ' && l[2] != ' ') {
      // A name starts in column 2, after two spaces, and runs to the next space: for "  run  ..."
      // the space is found at 5, so 3 characters are taken. With no space after it, the length is
      // huge and substr stops at the end of the line. Lines indented deeper have a space in column
      // 2 and are passed over as continuations.
      subs.push_back(l.substr(2, l.find(' ', 2) - 2));
    } else if (in && l.rfind("Run `tarvo help", 0) == 0) {
      break;
    }
  }
  return subs;
}

// The short help's steps: each heading, and the subcommands listed under it until the next.
std::vector<std::pair<std::string, std::vector<std::string>>> listed_steps(
    const std::string& help) {
  // Works like listed_subcommands but keeps the grouping: a line that starts in column 0 opens a
  // step, and the indented names after it go to the last step opened.
  std::vector<std::pair<std::string, std::vector<std::string>>> steps;
  bool in = false;
  for (const std::string& l : lines_of(help)) {
    if (l.rfind("Subcommands", 0) == 0) {
      in = true;
    } else if (in && l.rfind("Run `tarvo help", 0) == 0) {
      // This branch has to come before the one for headings: the closing line also starts in
      // column 0 and would otherwise be taken as one more step.
      break;
    } else if (in && !l.empty() && l[0] != ' ') {
      steps.push_back({l, {}});
    } else if (in && !steps.empty() && l.size() > 2 && l[0] == ' ' && l[2] != ' ') {
      // back() needs a step to exist, so a name printed before the first heading is dropped here,
      // though listed_subcommands would still return it.
      steps.back().second.push_back(l.substr(2, l.find(' ', 2) - 2));
    }
  }
  return steps;
}

// The flag and the subcommand must print the same three lines: the program, the plug-in with its
// path and ABI version, and SQLite. The expected values come from the headers and the library
// built into the test, so they follow a version change by themselves.
TEST_F(Conventions, VersionNamesTarvoItsPluginAndSqlite) {
  const Outcome flag = tarvo({"--version"});
  const Outcome sub = tarvo({"version"});
  ASSERT_EQ(flag.code, 0) << flag.err;
  EXPECT_EQ(sub.code, 0) << sub.err;
  EXPECT_EQ(flag.out, sub.out);
  const std::vector<std::string> l = lines_of(flag.out);
  // The count is asserted, not just expected, because the lines are indexed below and a shorter
  // output would be read out of bounds.
  ASSERT_EQ(l.size(), 3u) << flag.out;
  // The two literals are joined by the compiler, which works only while TARVO_VERSION_STRING is
  // itself a string literal.
  EXPECT_EQ(l[0], "tarvo " TARVO_VERSION_STRING);
  EXPECT_TRUE(std::regex_search(
      l[1], std::regex("^plug-in /.*/libtarvo\\.so\\.1 .*, host interface ABI version " +
                       std::to_string(TARVO_HOST_ABI_VERSION) + "$")))
      << l[1];
  // sqlite3_libversion() reports the library this test runs with, so the test and the program have
  // to use the same SQLite.
  EXPECT_EQ(l[2], std::string("SQLite ") + sqlite3_libversion());
  // A plug-in that cannot be loaded is named, and the rest is still shown.
  const Outcome missing = tarvo({"--plugin", (dir / "none.so").string(), "version"});
  // Exit code 0 is part of the rule: a plug-in that fails to load is reported on its own line of
  // standard output and does not make the command fail.
  EXPECT_EQ(missing.code, 0) << missing.err;
  EXPECT_NE(missing.out.find("plug-in: cannot load the plug-in"), std::string::npos) << missing.out;
}

// Running with no arguments counts as asking for help, not as a mistake: exit code 0, text on
// standard output and nothing on standard error. The help subcommand and the --help flag must give
// the same text to the byte.
TEST_F(Conventions, AloneOrHelpPrintsTheShortHelp) {
  const Outcome alone = tarvo({});
  EXPECT_EQ(alone.code, 0);
  EXPECT_EQ(alone.err, "");
  EXPECT_EQ(alone.out.rfind("tarvo: ", 0), 0u) << alone.out;
  EXPECT_NE(alone.out.find("Usage: tarvo"), std::string::npos);
  EXPECT_EQ(tarvo({"help"}).out, alone.out);
  EXPECT_EQ(tarvo({"--help"}).out, alone.out);
  const std::vector<std::string> subs = listed_subcommands(alone.out);
  for (const char* s :
       {"replay", "init", "import", "run", "periods", "demo", "help", "version", "completion"}) {
    EXPECT_NE(std::find(subs.begin(), subs.end(), s), subs.end()) << s;
  }
}

// The short help lists the subcommands by the steps of a clerk's month, each once, and every
// one that the command line knows (the completion offers the same names).
TEST_F(Conventions, ShortHelpGroupsTheSubcommandsByTheStepsOfAMonth) {
  struct Case {
    const char* heading;
    std::vector<std::string> subcommands;
  };
  const Case cases[] = {
      {"Make a book:", {"init", "demo", "gen"}},
      {"Bring its data in:",
       {"import", "check", "template", "schema", "set", "delete", "rename", "undo"}},
      {"Each month: run --dry-run, run, look at the results, close:",
       {"run", "close", "reopen", "results", "explain"}},
      {"Look back and print:",
       {"periods", "export", "runs", "diff", "settings", "report", "summary", "statement", "log"}},
      {"For host developers:", {"replay", "help", "version", "completion"}},
  };
  const std::string help = tarvo({}).out;
  const auto steps = listed_steps(help);
  // Asserted before the loop, which uses one index for both lists. A new step in the help
  // therefore needs its row in cases, and a new subcommand its name in the right row and position.
  ASSERT_EQ(steps.size(), std::size(cases)) << help;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(steps[i].first, cases[i].heading) << help;
    EXPECT_EQ(steps[i].second, cases[i].subcommands) << cases[i].heading;
  }
  std::vector<std::string> listed = listed_subcommands(help);
  std::vector<std::string> offered;
  // Matches the arms of the case statement in the generated script, such as "    run) opts=...",
  // and captures the name. It depends on the indentation of exactly four spaces; if the generator
  // changes its layout, offered comes out empty and the comparison fails.
  const std::regex case_line("    ([a-z-]+)\\) opts=.*");
  for (const std::string& l : lines_of(tarvo({"completion", "bash"}).out)) {
    std::smatch m;
    if (std::regex_match(l, m, case_line)) offered.push_back(m[1]);
  }
  // The help follows the month and the script has its own order, so both are sorted first.
  // Comparing whole vectors rather than sets also catches a name listed twice on one side.
  std::sort(listed.begin(), listed.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(listed, offered);
}

// Every subcommand, the ones added later included: the same help both ways, with examples.
TEST_F(Conventions, EverySubcommandHasItsHelpWithExamples) {
  const std::vector<std::string> subs = listed_subcommands(tarvo({}).out);
  // Without this, a help text that could no longer be parsed would give an empty list and the loop
  // would pass having checked nothing.
  ASSERT_FALSE(subs.empty());
  for (const std::string& s : subs) {
    SCOPED_TRACE(s);
    const Outcome help = tarvo({"help", s});
    const Outcome flag = tarvo({s, "--help"});
    EXPECT_EQ(help.code, 0) << help.err;
    EXPECT_EQ(flag.code, 0) << flag.err;
    EXPECT_EQ(help.out, flag.out);
    EXPECT_NE(help.out.find("Usage: tarvo " + s), std::string::npos) << help.out;
    const std::size_t ex = help.out.find("\nExamples:\n  ");
    ASSERT_NE(ex, std::string::npos) << help.out;
    // The search starts at the examples heading, because the "Usage: tarvo" line further up would
    // otherwise satisfy it.
    EXPECT_NE(help.out.find("tarvo ", ex), std::string::npos) << help.out;
  }
}

// A near miss gets "did you mean" with one name; a word close to nothing gets a pointer to the
// help instead, to that of the subcommand when one was recognised. For "--fromat=csv" the message
// quotes the option without its value.
TEST_F(Conventions, MistakesExitTwoWithOneLineAndASuggestion) {
  const std::string book = small_book();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* line;
  };
  const Case cases[] = {
      {"subcommand one letter off", {"rn", book}, "unknown subcommand \"rn\" (did you mean run?)"},
      {"subcommand two swapped",
       {"perdios", book},
       "unknown subcommand \"perdios\" (did you mean periods?)"},
      {"subcommand nowhere near",
       {"frobnicate"},
       "unknown subcommand \"frobnicate\" (see tarvo help)"},
      {"help of an unknown one",
       {"help", "rplay"},
       "unknown subcommand \"rplay\" (did you mean replay?)"},
      {"option without its dash",
       {"run", book, "--period", "P1", "--dryrun"},
       "unknown option \"--dryrun\" (did you mean --dry-run?)"},
      {"option with a value",
       {"periods", book, "--fromat=csv"},
       "unknown option \"--fromat\" (did you mean --format?)"},
      {"global option misspelt",
       {"run", book, "--period", "P1", "--quite"},
       "unknown option \"--quite\" (did you mean --quiet?)"},
      {"option nowhere near",
       {"run", book, "--period", "P1", "--zzzzzz"},
       "unknown option \"--zzzzzz\" (see tarvo help run)"},
  };
  for (const Case& c : cases) {
    const Outcome r = tarvo(c.args);
    EXPECT_EQ(r.code, 2) << c.name;
    // Compared whole, so that a usage text or a second line after the message would fail.
    EXPECT_EQ(r.err, std::string("tarvo: ") + c.line + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

// The argument parser's own messages too: lower case after "tarvo: " (a placeholder such as
// BOOK keeps its capitals).
TEST_F(Conventions, MessagesStartLowerCase) {
  const std::string book = small_book();
  const std::vector<std::vector<std::string>> cases = {
      {"run"},
      {"run", book},
      {"run", book, "--period"},
      {"run", book, "--period", "P1", "--format", "xml"},
      {"run", book, "--period", "P1", "extra"},
      {"gen", (dir / "g.db").string(), "--loans", "many"},
      {"completion", "fish"},
      {"-q", "-v", "periods", book},
      {"periods", (dir / "missing.db").string()},
      {"run", book, "--period", "P9"},
  };
  // The lookahead refuses a capital followed by a small letter: "tarvo: Missing ..." fails, while
  // "tarvo: BOOK ..." passes because O is a capital. The rest allows a single line, ended by its
  // newline.
  const std::regex lower("^tarvo: (?![A-Z][a-z])[^\n]*\n$");
  for (const auto& args : cases) {
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2) << args.back();
    EXPECT_TRUE(std::regex_match(r.err, lower)) << r.err;
  }
}

// No colour anywhere, and no terminal control off a terminal or with TERM=dumb.
TEST_F(Conventions, NoColourAndNoControlsOffATerminal) {
  const std::string book = small_book();
  for (const auto& args :
       std::vector<std::vector<std::string>>{{"run", book, "--period", "P1", "--dry-run"},
                                             {"periods", book},
                                             {"help"},
                                             {"run", "--help"}}) {
    const Outcome r = tarvo(args);
    // The escape character starts terminal control sequences, colours included, so looking for
    // that one byte covers them together.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << args[0];
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << args[0];
    // A carriage return would mean a line being redrawn in place, as a progress display does.
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << args[0];
  }
  // in_terminal puts its own TERM=dumb in front of the command, and these assignments follow it.
  // In a shell the later one wins, so the first case really runs with xterm-256color and the
  // second stays dumb.
  for (const char* env : {"NO_COLOR=1 TERM=xterm-256color", "TERM=dumb"}) {
    const Outcome t = in_terminal(std::string(env) + " " + bin() + " run " + sh_quote(book) +
                                      " --period P1 --dry-run --on-halt continue",
                                  "", "dumb");
    EXPECT_EQ(t.code, 0) << t.out;
    // Only the escape character is looked for here: a terminal normally turns each newline into a
    // carriage return and a newline, so '\r' is on the screen anyway.
    EXPECT_EQ(t.out.find('\x1b'), std::string::npos) << env << ": " << t.out;
  }
}

// The generated script is run in a real bash without a keyboard: it is sourced, the variables that
// bash sets for a completion are filled by hand, _tarvo is called, and the contents of COMPREPLY
// are printed one to a line.
TEST_F(Conventions, BashCompletionFromTheSubcommands) {
  const Outcome r = tarvo({"completion", "bash"});
  ASSERT_EQ(r.code, 0) << r.err;
  spit(dir / "completion.bash", r.out);
  // words goes unquoted into the array, so bash splits it at the spaces. cword counts from 0 with
  // tarvo itself as word 0: in "tarvo run book.db --d" the word being typed is number 3.
  auto complete = [&](const std::string& words, int cword) {
    const std::string script = "source " + sh_quote((dir / "completion.bash").string()) +
                               "; COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(cword) +
                               "; _tarvo; printf '%s\\n' \"${COMPREPLY[@]}\"";
    // The script is quoted as a whole because std::system hands the line to sh first, and errors
    // go into the same file as the reply so that they show up as wrong names.
    const std::string cmd =
        "bash -c " + sh_quote(script) + " > " + sh_quote((dir / "reply").string()) + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return slurp(dir / "reply");
  };
  // Each reply holds the names expected, and only names that start as typed (subcommands and
  // options added later may join them).
  struct Case {
    const char* words;
    int cword;
    const char* typed;
    std::vector<std::string> offered;
  };
  // The rows with -q and --plugin x.so check that the subcommand is still found behind global
  // options, also when one of them takes a value that could be mistaken for it.
  const Case cases[] = {
      {"tarvo r", 1, "r", {"replay", "run"}},
      {"tarvo co", 1, "co", {"completion"}},
      {"tarvo run book.db --d", 3, "--d", {"--dry-run"}},
      {"tarvo -q run b --on", 4, "--on", {"--on-halt"}},
      {"tarvo --plugin x.so periods b --f", 5, "--f", {"--format"}},
      {"tarvo --ver", 1, "--ver", {"--verbose", "--version"}},
      {"tarvo help ru", 2, "ru", {"run"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> reply = lines_of(complete(c.words, c.cword));
    for (const std::string& o : c.offered) {
      EXPECT_NE(std::find(reply.begin(), reply.end(), o), reply.end()) << c.words << ": " << o;
    }
    for (const std::string& r : reply) EXPECT_EQ(r.rfind(c.typed, 0), 0u) << c.words << ": " << r;
  }
  // An exact comparison, unlike those above: another option of run that starts with "--dry" would
  // have to be added here.
  EXPECT_EQ(complete("tarvo run book.db --dry", 3), "--dry-run\n");
}

#ifdef TARVO_MAN_PAGE
TEST_F(Conventions, ManPageFromTheHelp) {
  const std::string page = slurp(TARVO_MAN_PAGE);
  // Stops at an empty page, where each search below would fail with a less telling message.
  ASSERT_FALSE(page.empty()) << TARVO_MAN_PAGE;
  EXPECT_NE(page.find(".TH TARVO \"1\""), std::string::npos);
  EXPECT_NE(page.find(TARVO_VERSION_STRING), std::string::npos);
  for (const std::string& s : listed_subcommands(tarvo({}).out)) {
    EXPECT_NE(page.find("tarvo " + s), std::string::npos) << s;
  }
}
#endif

// Results go to standard output and talk about the work to standard error. -q and -v change the
// second; the run's table on the first must stay the same.
TEST_F(Conventions, QuietAndVerbose) {
  const std::string book = (dir / "q.db").string();
  const Outcome init = tarvo({"init", book, "-q"});
  EXPECT_EQ(init.code, 0) << init.err;
  // Both streams are joined, so a word on either one fails.
  EXPECT_EQ(init.out + init.err, "");
  spit(dir / "types.csv", "id,divisor,factor,max_dias\nMEN,1,1,30\n");
  const Outcome loud = tarvo({"-v", "import", book, "payroll_types", (dir / "types.csv").string()});
  EXPECT_EQ(loud.code, 0) << loud.err;
  EXPECT_EQ(loud.out, "1 row imported into payroll_types\n");
  EXPECT_NE(loud.err.find("tarvo: read " + (dir / "types.csv").string()), std::string::npos)
      << loud.err;
  // A run that goes on past its halt says nothing of it with -q; with -v it says what it read
  // and what it wrote.
  const std::string small = small_book();
  const Outcome quiet = tarvo({"run", small, "--period", "P1", "-q", "--on-halt", "continue"});
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
  const Outcome normal = tarvo({"run", small, "--period", "P1", "--on-halt", "continue"});
  // Shows that this book does halt, so the empty standard error above is the work of -q and not of
  // a run with nothing to report.
  EXPECT_NE(normal.err.find("tarvo: halt: "), std::string::npos);
  EXPECT_EQ(normal.out, quiet.out);
  const Outcome verbose = tarvo({"run", small, "--period", "P1", "-v", "--on-halt", "continue"});
  EXPECT_NE(verbose.err.find("tarvo: plug-in /"), std::string::npos) << verbose.err;
  EXPECT_NE(verbose.err.find("results of period P1 replaced in " + small), std::string::npos)
      << verbose.err;
  // Every subcommand takes both.
  for (const std::string& s : listed_subcommands(tarvo({}).out)) {
    EXPECT_EQ(tarvo({s, "-q", "--help"}).code, 0) << s;
    EXPECT_EQ(tarvo({s, "-v", "--help"}).code, 0) << s;
  }
}

// The reader goes away while the program is still writing. The program has to notice, stop with
// exit code 1 and say nothing unless a book was to be written.
TEST_F(Conventions, PipedIntoHeadEndsQuietly) {
  const std::string book = (dir / "big.db").string();
  // The book has to be large: a short output would fit in the pipe's buffer, and the program would
  // finish normally before head had closed its end.
  ASSERT_EQ(tarvo({"gen", book, "--loans", "20000", "--entries", "4", "-q"}).code, 0);
  for (const char* format : {"csv", "json", "table"}) {
    // PIPESTATUS[0] is the exit status of tarvo; the pipeline's own would be that of head. It
    // exists in bash and not in plain sh, hence the bash -c around the command.
    const std::string cmd = bin() + " run " + sh_quote(book) + " --period 2026-01 --format " +
                            format + " --dry-run 2> " + sh_quote((dir / "err").string()) +
                            " | head -n 2 > /dev/null; exit ${PIPESTATUS[0]}";
    const int st = std::system(("bash -c " + sh_quote(cmd)).c_str());
    // A program killed by the broken pipe signal would show here as 141 (128 + 13), so 1 means
    // that it handled the closed pipe itself.
    EXPECT_EQ(WEXITSTATUS(st), 1) << format;
    EXPECT_EQ(slurp(dir / "err"), "") << format;
  }
  // A run that would have written the book says that it did not.
  const std::string cmd = bin() + " run " + sh_quote(book) + " --period 2026-01 --format csv 2> " +
                          sh_quote((dir / "err").string()) +
                          " | head -n 2 > /dev/null; exit ${PIPESTATUS[0]}";
  const int st = std::system(("bash -c " + sh_quote(cmd)).c_str());
  EXPECT_EQ(WEXITSTATUS(st), 1);
  // Without --dry-run the user might think the results were stored, so this one case does speak
  // up.
  EXPECT_EQ(slurp(dir / "err"),
            "tarvo: standard output was closed before the end; the book is unchanged\n");
}

TEST_F(Conventions, PluralsAndDates) {
  const std::string book = small_book();
  const Outcome run = tarvo({"run", book, "--period", "P1", "--dry-run", "--on-halt", "continue"});
  EXPECT_NE(run.out.find("3 loans, 7 rows\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("period P1: 2026-01-01 to 2026-01-31"), std::string::npos) << run.out;
  // One row, for the singular. This file and the next use concepts of their own, C9 and C7, so the
  // second import repeats no loan and concept of the first.
  spit(dir / "one.csv", "loan,concept,balance\nL-1,C9,1\n");
  EXPECT_EQ(tarvo({"import", book, "balances", (dir / "one.csv").string()}).out,
            "1 row imported into balances\n");
  spit(dir / "two.csv", "loan,concept,balance\nL-1,C7,1\nL-2,C7,2\n");
  EXPECT_EQ(tarvo({"import", book, "balances", (dir / "two.csv").string()}).out,
            "2 rows imported into balances\n");
}

}  // namespace
}  // namespace tarvo::app
