// Loading the tarvo plug-in as a payroll host does: dlopen(RTLD_NOW | RTLD_LOCAL) of
// libtarvo.so.1, then its entry TARVO of symbol version F (dlvsym, falling back to dlsym).
// The host services it needs (tarvo_host_services) are exported by this executable.
#pragma once

#include <string>

#include "app/result.h"
#include "export/tarvo.h"

namespace tarvo::app {

struct Plugin {
  void* handle = nullptr;
  tarvo_entry entry = nullptr;
  std::string path;
  // What the run history records of it: release, host ABI, path and a hash of the file.
  std::string identity;
};

// $ORIGIN/../lib/libtarvo.so.1 (the plug-in's SONAME), with $ORIGIN the folder of the
// running executable.
std::string default_plugin_path();

// Loads the plug-in at path (default_plugin_path() when empty); a failure "cannot load the
// plug-in: why" when it cannot. The library is never unloaded.
Result<Plugin> load_plugin(const std::string& path);

}  // namespace tarvo::app
