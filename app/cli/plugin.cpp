/*
 * Finds the plug-in's shared library, loads it and resolves its entry point. An empty path is
 * first replaced by one derived from the running executable, and the result serves loading,
 * hashing and error messages alike. A failed load or lookup returns early, so a returned Plugin
 * has both handle and entry set.
 */
#include "app/cli/plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "app/book/fingerprint.h"
#include "host/tarvo_host.h"

namespace tarvo::app {

std::string default_plugin_path() {
  std::vector<char> buf(PATH_MAX + 1);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string exe;
  if (n > 0) {
    // readlink writes no terminating NUL, so its result gives the length.
    exe.assign(buf.data(), static_cast<std::size_t>(n));
  } else {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&default_plugin_path), &info) && info.dli_fname) {
      exe = info.dli_fname;
    }
  }
  const std::size_t slash = exe.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
  return dir + "/" TARVO_PLUGIN_FROM_BIN;
}

Result<Plugin> load_plugin(const std::string& path) {
  Plugin p;
  p.path = path.empty() ? default_plugin_path() : path;
  ::dlerror();
  p.handle = ::dlopen(p.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!p.handle) {
    // dlerror clears its message when read, so it is called once and kept.
    const char* e = ::dlerror();
    return failure(std::string("cannot load the plug-in: ") + (e ? e : "cannot load " + p.path));
  }
  void* sym = ::dlvsym(p.handle, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION);
  if (!sym) sym = ::dlsym(p.handle, TARVO_ENTRY_NAME);
  if (!sym) {
    return failure("cannot load the plug-in: " + p.path +
                   ": no entry " TARVO_ENTRY_NAME "@" TARVO_ENTRY_VERSION);
  }
  p.entry = reinterpret_cast<tarvo_entry>(sym);
  // The hash covers the file's bytes, so another build at the same path gets a different identity.
  std::ifstream file(p.path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  Fingerprint f;
  f.add(std::string_view(bytes.str()));
  p.identity = "tarvo " TARVO_VERSION ", host ABI " + std::to_string(TARVO_HOST_ABI_VERSION) +
               ", " + p.path + ", xxh3 " + f.hex();
  return p;
}

}  // namespace tarvo::app
