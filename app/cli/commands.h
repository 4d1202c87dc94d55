// The subcommands of `tarvo`: each cmd_*.cpp registers one with add_*(), which adds it to
// the CLI11 application and, when it is the one given, sets the action that main() runs.
// A new subcommand is one more file and one more line in main.cpp.
#pragma once

#include <functional>
#include <string>

#include <CLI/CLI.hpp>

#include "app/cli/plugin.h"

namespace tarvo::app {

// Exit codes of the command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;   // the environment: plug-in, SQLite, writing output
inline constexpr int kExitBadInput = 2;  // what the user gave: files, values, names
inline constexpr int kExitStopped = 3;   // stopped at a halt; nothing written

struct Registry {
  std::string plugin_path;      // --plugin; empty: $ORIGIN/../lib/libtarvo.so
  std::function<int()> action;  // set by the chosen subcommand's callback
};

// Prints "tarvo: message" on standard error and returns code.
int fail(int code, const std::string& message);
// The plug-in, loaded on first use; nullptr after printing why when it cannot be loaded.
const Plugin* plugin(const Registry& r);
// Reads a whole file ("-": standard input) into *text; false with *error set when it cannot.
bool read_input(const std::string& path, std::string* text, std::string* error);

void add_replay(CLI::App& app, Registry& r);
void add_init(CLI::App& app, Registry& r);
void add_import(CLI::App& app, Registry& r);
void add_run(CLI::App& app, Registry& r);
void add_periods(CLI::App& app, Registry& r);
void add_demo(CLI::App& app, Registry& r);
void add_gen(CLI::App& app, Registry& r);

}  // namespace tarvo::app
