// What the subcommands share: the plug-in, reading an input file, flushing the output.
#include "app/cli/commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tarvo::app {

Result<const Plugin*> plugin(const Registry& r) {
  static std::optional<Plugin> loaded;
  if (loaded) return &*loaded;
  Result<Plugin> p = load_plugin(r.plugin_path);
  if (!p) return p.failure();
  loaded = *p;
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

Result<void> flush_output(Output& out) {
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return {};
}

}  // namespace tarvo::app
