// The subcommands of `tarvo`: each cmd_*.cpp registers one with add_*(), which adds it to
// the CLI11 application and, when it is the one given, sets the action that main() runs.
// An action returns its Result; only main() prints a failure and exits with its code.
// A new subcommand is one more file and one more line in main.cpp.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/cli/plugin.h"
#include "app/output.h"
#include "app/result.h"

namespace tarvo::app {

struct Registry {
  std::string plugin_path;               // --plugin; empty: $ORIGIN/../lib/libtarvo.so.1
  std::function<Result<void>()> action;  // set by the chosen subcommand's callback
};

// The plug-in, loaded on first use.
Result<const Plugin*> plugin(const Registry& r);
// A whole file ("-": standard input), or a bad-input failure naming it.
Result<std::string> read_input(const std::string& path);
// Flushes out; a failure when anything written to it did not reach the file.
Result<void> flush_output(Output& out);

void add_replay(CLI::App& app, Registry& r);
void add_init(CLI::App& app, Registry& r);
void add_import(CLI::App& app, Registry& r);
void add_run(CLI::App& app, Registry& r);
void add_periods(CLI::App& app, Registry& r);
void add_demo(CLI::App& app, Registry& r);
void add_gen(CLI::App& app, Registry& r);
void add_check(CLI::App& app, Registry& r);

}  // namespace tarvo::app
