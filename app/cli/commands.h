// The subcommands of `tarvo`: each cmd_*.cpp registers one with add_*(), which adds it to
// the CLI11 application and, when it is the one given, sets the action that main() runs.
// An action returns its Result; only main() prints a failure and exits with its code.
// A new subcommand is one more file and one more line in main.cpp; give it an example or two
// with examples(): `tarvo help SUB` and `SUB --help` show them (a test checks that every
// subcommand has some), and the help, the bash completion and the man page are all read
// from the registered subcommands.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "app/cli/plugin.h"
#include "app/replacing_file.h"
#include "app/result.h"
#include "app/show/output.h"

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

// The examples at the end of a subcommand's help.
void examples(CLI::App* sub, std::initializer_list<const char*> lines);
// --output FILE (-o) and --force of a command that writes a file the user names: written by the
// rule of app/replacing_file.h, "-" (the default unless required) being standard output. what:
// what the file holds, for the help.
void add_output_options(CLI::App* sub, OutputTarget& target, const std::string& what,
                        bool required = false);
// A whole number from lo to hi, typed in decimal digits and nothing else: "x", "0x10", " 4",
// "+4" and "4.0" are refused, like a number out of the range, with one message that says what
// is wanted (`--jobs: "0x10": give a whole number from 1 to 256, in decimal digits`); hi < 0:
// no upper limit ("a whole number, 0 or more").
CLI::Validator decimal_in(long long lo, long long hi);
// unknown subcommand "rn" (did you mean run?), or when none is close, the help to see:
// unknown subcommand "xyz" (see tarvo help).
std::string unknown_message(const std::string& kind, const std::string& typed,
                            const std::vector<std::string>& known, const std::string& see);
// The short help of tarvo itself.
std::string main_help(const CLI::App& app);
// The lines of `tarvo --version`: tarvo's, the plug-in's path and ABI, SQLite's.
std::string version_text(const Registry& r);

// The plug-in, loaded on first use.
Result<const Plugin*> plugin(const Registry& r);
// A whole file ("-": standard input), or a bad-input failure naming it.
Result<std::string> read_input(const std::string& path);

void add_replay(CLI::App& app, Registry& r);
void add_init(CLI::App& app, Registry& r);
void add_import(CLI::App& app, Registry& r);
void add_run(CLI::App& app, Registry& r);
void add_periods(CLI::App& app, Registry& r);
void add_demo(CLI::App& app, Registry& r);
void add_gen(CLI::App& app, Registry& r);
void add_check(CLI::App& app, Registry& r);
void add_template(CLI::App& app, Registry& r);
void add_schema(CLI::App& app, Registry& r);
void add_export(CLI::App& app, Registry& r);
void add_help(CLI::App& app, Registry& r);  // help, version, completion
void add_close(CLI::App& app, Registry& r);
void add_reopen(CLI::App& app, Registry& r);
void add_runs(CLI::App& app, Registry& r);
void add_diff(CLI::App& app, Registry& r);
void add_set(CLI::App& app, Registry& r);
void add_settings(CLI::App& app, Registry& r);
void add_results(CLI::App& app, Registry& r);
void add_explain(CLI::App& app, Registry& r);
void add_report(CLI::App& app, Registry& r);

}  // namespace tarvo::app
