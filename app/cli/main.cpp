// tarvo: the command-line host of the tarvo plug-in. See README.md, "Command-line host".
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "app/cli/commands.h"
#include "app/printable.h"

namespace {

// The one place that reports a failure: "tarvo: " and its message, and its exit code.
int report(const tarvo::app::Failure& f) {
  std::fprintf(stderr, "tarvo: %s\n", tarvo::app::printable(f.message).c_str());
  return static_cast<int>(f.code);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarvo::app;
  // A closed pipe shows as a write error (exit 1), not as a silent death by SIGPIPE; a file
  // grown past the file-size limit (`ulimit -f`) likewise, as EFBIG instead of SIGXFSZ.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  static char outbuf[1 << 16];
  std::setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  CLI::App app{"tarvo: the command-line host of the tarvo payroll plug-in", "tarvo"};
  app.require_subcommand(1);
  app.fallthrough();
  Registry r;
  app.add_option("--plugin", r.plugin_path,
                 "the plug-in to load (default: ../lib/libtarvo.so.1 "
                 "beside this executable)");
  app.set_version_flag("--version", "tarvo " TARVO_VERSION_STRING);
  add_replay(app, r);
  add_init(app, r);
  add_import(app, r);
  add_run(app, r);
  add_periods(app, r);
  add_demo(app, r);
  add_gen(app, r);
  add_check(app, r);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string what = e.what();
    for (char& c : what) {
      if (c == '\n') c = ' ';
    }
    return report(bad_input(what + " (see tarvo --help)"));
  }
  if (!r.action) return report(bad_input("no subcommand (see tarvo --help)"));
  const Result<void> done = r.action();
  if (!done) return report(done.failure());
  // The subcommands report their own write errors; this catches what they printed directly.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return report(failure(std::string("cannot write standard output: ") + std::strerror(errno)));
  }
  return static_cast<int>(Exit::ok);
}
