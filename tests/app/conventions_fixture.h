// The fixture of the tests of the command line's conventions: a command run in a terminal.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "cli_fixture.h"

namespace tarvo::app {

class Conventions : public Cli {
 protected:
  // The command run in a pseudo-terminal as its standard input, output and error, with the
  // shell redirections in cmd applied inside it; input is typed into the terminal.
  Outcome in_terminal(const std::string& cmd, const std::string& input,
                      const std::string& term = "xterm") {
    spit(dir / "typed", input);
    const std::string inner = "TERM=" + term + " " + cmd;
    const std::string line = "script -q -e -c " + sh_quote(inner) + " /dev/null < " +
                             sh_quote((dir / "typed").string()) + " > " +
                             sh_quote((dir / "screen").string()) + " 2>&1";
    const int st = std::system(line.c_str());
    Outcome r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = slurp(dir / "screen");
    return r;
  }

  std::string bin() const { return sh_quote(TARVO_BIN); }

  // Two loans whose elapsed-day interest halts (MSPDEBUGINT S), L-3 and L-4, and one that
  // does not.
  std::string two_halts_book() {
    return test_book(
        "halts.db",
        "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
        "L-3,E3,MEN,K,2025-06-01,3000,0,A,12,30,2026-01-20,1,J\n"
        "L-4,E4,MEN,K,2025-06-01,4000,0,A,12,30,2026-01-21,1,J\n",
        {
            {"schedule", "loan,capital,cuota\nL-1,100,120\nL-3,50,60\nL-4,50,70\n"},
            {"balances", "loan,concept,balance\nL-1,C1,900\nL-3,C1,2900\nL-4,C1,3900\n"},
            {"settings",
             "scope,name,value\n,MSPDEBUGINT,S\nE3,MSP:TpCalcInt,D\nE4,MSP:TpCalcInt,D\n"},
        });
  }
};

inline std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace tarvo::app
