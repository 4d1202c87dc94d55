// tarvo: the command-line host of the tarvo plug-in. See README.md, "Command-line host".
//
// The command line behaves as the tools people know: `tarvo` alone and `tarvo help` print
// the short help and exit 0, `tarvo help SUB` and `tarvo SUB --help` that subcommand's help
// with examples, `tarvo --version` the versions; a mistyped subcommand or option exits 2 with
// one line and, when a known one is close, "did you mean …?". Every message is one line,
// "tarvo: " then lower case, those of the argument parser included.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/show/notice.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace {

using namespace tarvo::app;

// The one place that reports a failure: "tarvo: " and its message, and its exit code.
int report(const Failure& f) {
  for (const std::string& line : f.details) {
    std::fprintf(stderr, "tarvo: %s\n", printable(line).c_str());
  }
  if (!f.message.empty()) std::fprintf(stderr, "tarvo: %s\n", printable(f.message).c_str());
  return static_cast<int>(f.code);
}

// What the library tells that is not a failure, on standard error like a failure's line.
void print_notice(const std::string& line) {
  std::fprintf(stderr, "tarvo: %s\n", printable(line).c_str());
}

// The parser's messages start with a capital ("The following argument was not expected");
// ours are lower case after "tarvo: ". A name in capitals (BOOK) stays as it is.
std::string lower_first(std::string m) {
  if (m.size() >= 2 && std::isupper(static_cast<unsigned char>(m[0])) &&
      !std::isupper(static_cast<unsigned char>(m[1]))) {
    m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  }
  for (char& c : m) {
    if (c == '\n') c = ' ';
  }
  return m;
}

std::vector<std::string> subcommand_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* s : app.get_subcommands({})) names.push_back(s->get_name());
  return names;
}

// The subcommand named on the command line: the first word that is not an option or the
// value of --plugin; empty when there is none.
std::string named_subcommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--") return i + 1 < argc ? argv[i + 1] : "";
    if (a == "--plugin") {
      ++i;
      continue;
    }
    if (!a.empty() && a[0] == '-') continue;
    return a;
  }
  return "";
}

// The options that may follow a subcommand: its own and the application's.
std::vector<std::string> option_names(const CLI::App& app, const CLI::App* sub) {
  std::vector<std::string> names;
  for (const CLI::App* a : {&app, sub}) {
    if (!a) continue;
    for (const CLI::Option* o : a->get_options()) {
      for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
      for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
  }
  return names;
}

// The parser's messages name the values it refused as they were typed: a value longer than a
// message quotes (app/show/quote_value.h) is shown there as every message quotes one. The values
// are the arguments, and what follows "=" in --name=value or the letter in -jVALUE.
std::string values_bounded(std::string m, int argc, char** argv) {
  std::vector<std::string> values;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    values.push_back(a);
    if (a.size() > 2 && a[0] == '-') {
      const std::size_t eq = a.find('=');
      if (eq != std::string::npos) {
        values.push_back(a.substr(eq + 1));
      } else if (a[1] != '-') {
        values.push_back(a.substr(2));
      }
    }
  }
  // The longest first: a long value may hold another.
  std::sort(values.begin(), values.end(),
            [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
  for (const std::string& v : values) {
    if (value_head(v).size() == v.size()) continue;
    const std::string shown = quote_value(v);
    for (std::size_t at = m.find(v); at != std::string::npos; at = m.find(v, at + shown.size())) {
      m.replace(at, v.size(), shown);
    }
  }
  return m;
}

// A command line the parser refused, as one line that names what was wrong.
Failure parse_failure(const CLI::ParseError& e, const CLI::App& app, const CLI::App* sub,
                      const std::string& see_what) {
  const std::string see = " (see " + see_what + ")";
  std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
    // "The following argument was not expected: --dryrun": the first of them is named.
    std::string extra = what.substr(what.find(": ") == std::string::npos ? 0 : what.find(": ") + 2);
    extra = extra.substr(0, extra.find(' '));
    if (!extra.empty() && extra[0] == '-') {
      extra = extra.substr(0, extra.find('='));
      return bad_input(unknown_message("option", extra, option_names(app, sub), see_what));
    }
    return bad_input("unexpected argument " + extra + see);
  }
  return bad_input(lower_first(what) + see);
}

// The application's options and every subcommand of the table, with their help texts.
void declare(CLI::App& app, Registry& r, bool& quiet, bool& verbose) {
  app.set_help_flag("-h,--help", "show this help and exit");
  app.require_subcommand(0, 1);
  app.fallthrough();
  app.add_option("--plugin", r.plugin_path,
                 "the plug-in to load (default: ../lib/libtarvo.so.1 "
                 "beside this executable)");
  app.add_flag("-q,--quiet", quiet, "only errors on standard error");
  app.add_flag("-v,--verbose", verbose,
               "also what is read and written, on standard error (for a support call)");
  app.set_version_flag(
      "--version",
      [&r] {
        std::string v = version_text(r);
        if (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
      },
      "show the versions of tarvo, its plug-in and SQLite, and exit");
  add_commands(app, r);
  app.footer(
      "Run `tarvo help SUBCOMMAND` or `tarvo SUBCOMMAND --help` for one subcommand.\n"
      "Examples:\n"
      "  tarvo demo                          a demo book, and two months run on it\n"
      "  tarvo run book.db --period 2026-01  run a period and post its results\n"
      "Exit codes: 0 done, 1 a failure of the environment, 2 bad input, 3 stopped at a halt.");
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe shows as a write error (EPIPE), not as a death by SIGPIPE; a file grown
  // past the file-size limit (`ulimit -f`) likewise, as EFBIG instead of SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  static char outbuf[1 << 16];
  std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);
  set_notice_handler(print_notice);

  CLI::App app{"tarvo: runs the tarvo payroll plug-in over a loan book, one period at a time",
               "tarvo"};
  Registry r;
  bool quiet = false, verbose = false;
  declare(app, r, quiet, verbose);

  if (argc <= 1) {
    std::fputs(main_help(app).c_str(), stdout);
    return static_cast<int>(Exit::ok);
  }
  const std::string named = named_subcommand(argc, argv);
  const CLI::App* sub = nullptr;
  if (!named.empty()) {
    for (const CLI::App* s : app.get_subcommands({})) {
      if (s->get_name() == named) sub = s;
    }
    if (!sub) {
      return report(
          bad_input(unknown_message("subcommand", named, subcommand_names(app), "tarvo help")));
    }
  }
  const std::string see_what = sub ? "tarvo help " + sub->get_name() : "tarvo help";
  const std::string see = " (see " + see_what + ")";
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version: on standard output
    Failure f = parse_failure(e, app, sub, see_what);
    f.message = values_bounded(f.message, argc, argv);
    return report(f);
  }
  if (quiet && verbose) return report(bad_input("-q and -v cannot go together" + see));
  r.verbosity = verbose ? Verbosity::verbose : quiet ? Verbosity::quiet : Verbosity::normal;
  if (!r.action) {
    // Only options such as --plugin or -q: the short help, as for `tarvo` alone.
    std::fputs(main_help(app).c_str(), stdout);
    return static_cast<int>(Exit::ok);
  }
  const Result<void> done = r.action();
  if (!done) return report(done.failure());
  // The subcommands report their own write errors; this catches what they printed directly.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) return report(output_failure());
  return static_cast<int>(Exit::ok);
}
