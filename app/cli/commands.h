// The subcommands of `tarvo`. Each is one row of the table in command_table.cpp (its name,
// the step of the month it belongs to, and its line in the short help) and one function,
// add_NAME(Sub&, Registry&), in its cmd_*.cpp, that declares its arguments and options and
// sets the action that main() runs when it is the one given. An action returns its Result;
// only main() prints a failure and exits with its code.
//
// A new subcommand is its file and its row. Give it an example or two with examples():
// `tarvo help SUB` and `SUB --help` show them (a test checks that every subcommand has some).
// The short help, the bash completion and the man page are all read from the table.
//
// The options are declared through Sub and Opt, which hide the argument parser (CLI11): only
// the files that build the parser include it, not every command.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/cli/plugin.h"
#include "app/replacing_file.h"
#include "app/result.h"
#include "app/show/output.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace tarvo::app {

// -q: only errors; -v: also what is read and written (on standard error, for a support call).
enum class Verbosity { quiet, normal, verbose };

struct Registry {
  std::string plugin_path;               // --plugin; empty: $ORIGIN/../lib/libtarvo.so.1
  std::function<Result<void>()> action;  // set by the chosen subcommand's callback
  Verbosity verbosity = Verbosity::normal;

  bool quiet() const { return verbosity == Verbosity::quiet; }
  // With -v: "tarvo: " and what, on standard error.
  void detail(const std::string& what) const;
};

// One option or argument as declared, to narrow further.
class Opt {
 public:
  explicit Opt(CLI::Option* o) : o_(o) {}
  Opt& required();
  // One of these words, and nothing else.
  Opt& one_of(std::initializer_list<const char*> words);
  // A whole number from lo to hi, typed in decimal digits and nothing else: "x", "0x10", " 4",
  // "+4" and "4.0" are refused, like a number out of the range, with one message that says
  // what is wanted (`--jobs: "0x10": give a whole number from 1 to 256, in decimal digits`);
  // hi < 0: no upper limit ("a whole number, 0 or more").
  Opt& decimal_in(long long lo, long long hi);
  // A repeatable option takes one value each time it is given.
  Opt& one_value_each();

 private:
  CLI::Option* o_;
};

// A subcommand being declared: its arguments (NAME in capitals) and options (--name).
class Sub {
 public:
  Sub(CLI::App* app, Registry& r) : app_(app), r_(r) {}
  Opt option(const std::string& name, std::string& into, const std::string& help);
  Opt option(const std::string& name, std::vector<std::string>& into, const std::string& help);
  Opt option(const std::string& name, std::int64_t& into, const std::string& help);
  Opt option(const std::string& name, std::uint64_t& into, const std::string& help);
  Opt option(const std::string& name, unsigned& into, const std::string& help);
  void flag(const std::string& name, bool& into, const std::string& help);
  // --output FILE (-o) and --force of a command that writes a file the user names: written by
  // the rule of app/replacing_file.h, "-" (the default unless required) being standard output.
  // what: what the file holds, for the help.
  void output_options(OutputTarget& target, const std::string& what, bool required = false);
  // The examples at the end of the subcommand's help.
  void examples(std::initializer_list<const char*> lines);
  // What runs when this subcommand is the one given.
  void action(std::function<Result<void>()> act);

  CLI::App& app() const { return *app_; }

 private:
  CLI::App* app_;
  Registry& r_;
};

// The steps of a clerk's month, in the order the short help lists them.
enum class Step {
  make_book,
  bring_data_in,
  each_month,
  look_back,
  host_developers,
  last = host_developers
};

struct Command {
  const char* name;
  Step step;
  const char* summary;  // its line in the short help
  void (*declare)(Sub&, Registry&);
};

// Every subcommand, in the order the completion and the man page list them.
const std::vector<Command>& commands();
// The heading of a step in the short help.
const char* step_heading(Step s);
// Adds every subcommand of the table to the application.
void add_commands(CLI::App& app, Registry& r);

// unknown subcommand "rn" (did you mean run?), or when none is close, the help to see:
// unknown subcommand "xyz" (see tarvo help).
std::string unknown_message(const std::string& kind, const std::string& typed,
                            const std::vector<std::string>& known, const std::string& see);
// The short help of tarvo itself.
std::string main_help(const CLI::App& app);
// The lines of `tarvo --version`: tarvo's, the plug-in's path and ABI, SQLite's.
std::string version_text(const Registry& r);

// The refusal of a command of one period given no --period: "--period is required", and when
// it was given a loan or an employee, the statement that shows them across the periods.
Failure period_missing(const std::string& loan, const std::string& employee);

// The plug-in, loaded on first use.
Result<const Plugin*> plugin(const Registry& r);
// A whole file ("-": standard input), or a bad-input failure naming it.
Result<std::string> read_input(const std::string& path);

}  // namespace tarvo::app
