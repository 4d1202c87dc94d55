// What the subcommands share: the plug-in, reading an input file, flushing the output.
#include "app/cli/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "app/cli/suggest.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

// Goes to standard error so that a table, CSV or JSON on standard output stays unmixed. Under
// quiet and normal the call does nothing, so callers need not test the verbosity first.
void Registry::detail(const std::string& what) const {
  if (verbosity == Verbosity::verbose) std::fprintf(stderr, "tarvo: %s\n", printable(what).c_str());
}

std::string unknown_message(const std::string& kind, const std::string& typed,
                            const std::vector<std::string>& known, const std::string& see) {
  const std::string near = closest(typed, known);
  return "unknown " + kind + " " + quote_value(typed) +
         (near.empty() ? " (see " + see + ")" : " (did you mean " + near + "?)");
}

// The loan wins when both are given. The name appears twice: quoted in the sentence, then unquoted
// within the command to type.
Failure period_missing(const std::string& loan, const std::string& employee) {
  std::string msg = "--period is required";
  if (!loan.empty()) {
    msg += "; loan " + quote_value(loan) + " across the periods: tarvo statement BOOK --loan " +
           printable(loan);
  } else if (!employee.empty()) {
    msg += "; employee " + quote_value(employee) +
           " across the periods: tarvo statement BOOK --employee " + printable(employee);
  }
  return bad_input(msg);
}

Result<const Plugin*> plugin(const Registry& r) {
  // Kept for the whole process, so the returned pointer stays valid and later calls ignore
  // plugin_path. Only a success is stored: after a failure the next call tries to load again.
  static std::optional<Plugin> loaded;
  if (loaded) return &*loaded;
  Result<Plugin> p = load_plugin(r.plugin_path);
  if (!p) return p.failure();
  loaded = *p;
  r.detail("plug-in " + loaded->path);
  return &*loaded;
}

Result<std::string> read_input(const std::string& path) {
  std::FILE* f = stdin;
  if (path != "-") {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return bad_input(path + ": " + std::strerror(errno));
    // Checked before opening, because on Linux fopen() in read mode accepts a folder and the error
    // would come only from the first read.
    if (S_ISDIR(st.st_mode)) return bad_input(path + ": is a folder, not a file");
    f = std::fopen(path.c_str(), "rb");
    if (!f) return bad_input(path + ": " + std::strerror(errno));
  }
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // fread() returns 0 both at the end of the file and on an error; ferror() tells them apart, so a
  // partly read text is never returned as whole.
  const bool bad = std::ferror(f) != 0;
  // Saved before fclose(), which may overwrite errno. Standard input is left open, as it was not
  // opened here.
  const int e = errno;
  if (f != stdin) std::fclose(f);
  if (bad) {
    return bad_input((path == "-" ? std::string("standard input") : path) + ": " +
                     std::strerror(e));
  }
  return text;
}

}  // namespace tarvo::app
