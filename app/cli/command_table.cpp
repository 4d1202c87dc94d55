// The table of tarvo's subcommands: one row each, as git keeps its commands[]. A row is the
// subcommand's name, the step of a clerk's month it belongs to, and its line in the short
// help; from the name follows add_NAME(Sub&, Registry&), defined in its cmd_*.cpp, which
// declares the rest. The rows stand in the order the bash completion and the man page list
// the subcommands (the order they were added in); the short help lists them by step, in the
// order of the rows within each.
//
// The rows are one macro, so that each is written once: from it follow both the declaration
// of add_NAME and the table's entry. A new subcommand is its cmd_NAME.cpp (in the tarvo_cli
// sources of app/CMakeLists.txt) and its row here.
#include "app/cli/commands.h"

// X(name, step, summary)
#define TARVO_COMMANDS(X)                                                                        \
  X(replay, host_developers, "replay loan cases (JSON) through the plug-in")                     \
  X(init, make_book, "create an empty loan book")                                                \
  X(import, bring_data_in, "load one table of a book from a CSV file")                           \
  X(run, each_month, "run one payroll period over a book")                                       \
  X(periods, look_back, "list the periods of a book")                                            \
  X(demo, make_book, "create a demo book and run two months on it, closing the first")           \
  X(gen, make_book, "generate a synthetic loan book with one period")                            \
  X(check, bring_data_in,                                                                        \
    "find what a book holds that is accepted but silently changes the money (exit 2 when "       \
    "anything is found)")                                                                        \
  X(template, bring_data_in,                                                                     \
    "print a table's CSV header line and an example row, as import reads them")                  \
  X(schema, bring_data_in,                                                                       \
    "list the columns of the tables import loads: type, limit, required, meaning")               \
  X(export, look_back,                                                                           \
    "write one table of a book as CSV, which import reads back to the same rows, or a "          \
    "period's journal for a general ledger")                                                     \
  X(close, each_month,                                                                           \
    "close a period that was run: the loans charged interest carry their last interest date "    \
    "forward, the loan ledger is posted (tarvo.ledger), and its results are frozen")             \
  X(reopen, each_month, "undo the latest close of a payroll type exactly")                       \
  X(runs, look_back, "list the runs that wrote into a book")                                     \
  X(diff, look_back, "show what a period's last run changed against the run it replaced")        \
  X(set, bring_data_in, "set a setting for the book or for one employee")                        \
  X(settings, look_back, "list the settings of a book")                                          \
  X(results, each_month, "show the stored rows of a period's last run, as the run printed them") \
  X(explain, each_month,                                                                         \
    "say why a loan got what it got in a period, with the figures: from the stored run, or a "   \
    "dry run now")                                                                               \
  X(report, look_back, "write a period's printable report (HTML, for A4) from its stored run")   \
  X(summary, look_back,                                                                          \
    "total what the closed periods of a range posted, for accounting: installment, interest "    \
    "and additional charge apart")                                                               \
  X(statement, look_back,                                                                        \
    "show a loan or an employee across the periods: each concept charged or why not, the "       \
    "ledger and last interest date before and after, totals")                                    \
  X(delete, bring_data_in,                                                                       \
    "delete rows of a table with what hangs on them (a loan with its schedule and balances)")    \
  X(rename, bring_data_in,                                                                       \
    "rename a loan, an employee or a concept everywhere the book takes it as an input")          \
  X(help, host_developers, "show the help of tarvo or of one subcommand")                        \
  X(version, host_developers, "show the versions of tarvo, its plug-in and SQLite")              \
  X(completion, host_developers, "print a shell completion script")                              \
  X(log, look_back,                                                                              \
    "list the change sets of the commands that changed a book's inputs (-v: each row)")          \
  X(undo, bring_data_in,                                                                         \
    "put back the latest change set of the inputs, unless a run or close came after it")

namespace tarvo::app {

#define TARVO_DECLARE(name, step, summary) void add_##name(Sub&, Registry&);
TARVO_COMMANDS(TARVO_DECLARE)
#undef TARVO_DECLARE

const std::vector<Command>& commands() {
#define TARVO_ROW(name, step, summary) {#name, Step::step, summary, add_##name},
  static const std::vector<Command> table = {TARVO_COMMANDS(TARVO_ROW)};
#undef TARVO_ROW
  return table;
}

const char* step_heading(Step s) {
  switch (s) {
    case Step::make_book:
      return "Make a book";
    case Step::bring_data_in:
      return "Bring its data in";
    case Step::each_month:
      return "Each month: run --dry-run, run, look at the results, close";
    case Step::look_back:
      return "Look back and print";
    case Step::host_developers:
      return "For host developers";
  }
  return "";
}

}  // namespace tarvo::app
