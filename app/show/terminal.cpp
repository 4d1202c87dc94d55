/*
 * Asks isatty() about the stream's descriptor and the environment about TERM, both afresh on each
 * call, with nothing cached.
 */
#include "app/show/terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace tarvo::app {

bool is_terminal(std::FILE* f) {
  return ::isatty(::fileno(f)) == 1;
}

bool takes_controls(std::FILE* f) {
  const char* term = std::getenv("TERM");
  return is_terminal(f) && term && *term && std::strcmp(term, "dumb") != 0;
}

}  // namespace tarvo::app
