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

void Registry::detail(const std::string& what) const {
  if (verbosity == Verbosity::verbose) std::fprintf(stderr, "tarvo: %s\n", printable(what).c_str());
}

void examples(CLI::App* sub, std::initializer_list<const char*> lines) {
  std::string f = "Examples:\n";
  for (const char* l : lines) f += std::string("  ") + l + "\n";
  f += "With every subcommand: --plugin PATH, -q (only errors), -v (what is read and written).\n";
  sub->footer(f);
}

void add_output_options(CLI::App* sub, OutputTarget& target, const std::string& what,
                        bool required) {
  if (!required) target.path = "-";
  sub->add_option("--output,-o", target.path,
                  what + ": a new file, or with --force one that replaces a regular file (never " +
                      "a book, a link, a FIFO or a device); - : standard output" +
                      (required ? "" : " (the default)"))
      ->required(required);
  sub->add_flag("--force", target.force, "replace the --output file when it exists");
}

CLI::Validator decimal_in(long long lo, long long hi) {
  const std::string range = hi < 0 ? ", " + std::to_string(lo) + " or more"
                                   : " from " + std::to_string(lo) + " to " + std::to_string(hi);
  auto check = [lo, hi, range](std::string& typed) -> std::string {
    const bool digits = !typed.empty() && typed.size() <= 18 &&
                        typed.find_first_not_of("0123456789") == std::string::npos;
    const long long n = digits ? std::stoll(typed) : -1;
    if (digits && n >= lo && (hi < 0 || n <= hi)) return "";
    return quote_value(typed) + ": give a whole number" + range + ", in decimal digits";
  };
  return CLI::Validator(check, hi < 0 ? std::to_string(lo) + " or more"
                                      : std::to_string(lo) + " to " + std::to_string(hi));
}

std::string unknown_message(const std::string& kind, const std::string& typed,
                            const std::vector<std::string>& known, const std::string& see) {
  const std::string near = closest(typed, known);
  return "unknown " + kind + " " + quote_value(typed) +
         (near.empty() ? " (see " + see + ")" : " (did you mean " + near + "?)");
}

Result<const Plugin*> plugin(const Registry& r) {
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
    if (S_ISDIR(st.st_mode)) return bad_input(path + ": is a folder, not a file");
    f = std::fopen(path.c_str(), "rb");
    if (!f) return bad_input(path + ": " + std::strerror(errno));
  }
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  const bool bad = std::ferror(f) != 0;
  const int e = errno;
  if (f != stdin) std::fclose(f);
  if (bad) {
    return bad_input((path == "-" ? std::string("standard input") : path) + ": " +
                     std::strerror(e));
  }
  return text;
}

}  // namespace tarvo::app
