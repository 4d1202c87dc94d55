// tarvo: the command-line host of the tarvo plug-in. See README.md, "Command-line host".
#include <sys/stat.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "app/cli/commands.h"
#include "app/printable.h"

namespace tarvo::app {

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "tarvo: %s\n", printable(message).c_str());
  return code;
}

const Plugin* plugin(const Registry& r) {
  static std::optional<Plugin> loaded;
  if (loaded) return &*loaded;
  std::string why;
  loaded = load_plugin(r.plugin_path, &why);
  if (!loaded) {
    fail(kExitFailure, "cannot load the plug-in: " + why);
    return nullptr;
  }
  return &*loaded;
}

bool read_input(const std::string& path, std::string* text, std::string* error) {
  std::FILE* f = stdin;
  if (path != "-") {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      *error = path + ": is a folder, not a file";
      return false;
    }
    f = std::fopen(path.c_str(), "rb");
    if (!f) {
      *error = path + ": " + std::strerror(errno);
      return false;
    }
  }
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
  const bool bad = std::ferror(f) != 0;
  const int e = errno;
  if (f != stdin) std::fclose(f);
  if (bad) {
    *error = (path == "-" ? std::string("standard input") : path) + ": " + std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace tarvo::app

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
                 "the plug-in to load (default: ../lib/libtarvo.so "
                 "beside this executable)");
  add_replay(app, r);
  add_init(app, r);
  add_import(app, r);
  add_run(app, r);
  add_periods(app, r);
  add_demo(app, r);
  add_gen(app, r);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::string what = e.what();
    for (char& c : what) {
      if (c == '\n') c = ' ';
    }
    return fail(kExitBadInput, what + " (see tarvo --help)");
  }
  if (!r.action) return fail(kExitBadInput, "no subcommand (see tarvo --help)");
  const int code = r.action();
  // The subcommands report their own write errors; this catches what they printed directly.
  if (code == kExitOk && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    return fail(kExitFailure, std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return code;
}
