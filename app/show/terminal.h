// Whether a person is at a stream, and whether it may be sent terminal controls.
//
// A prompt needs a person who can answer it: standard input and standard error both
// terminals. A line that is rewritten in place (the progress of a run) needs a terminal that
// acts on "\r" and "ESC [ K": not one whose TERM is unset or "dumb" (an editor's shell
// buffer, a serial console), where those bytes would show as they are. Nothing else that
// tarvo writes holds a terminal control, and nothing is ever coloured, so NO_COLOR has
// nothing to turn off.
#pragma once

#include <cstdio>

namespace tarvo::app {

bool is_terminal(std::FILE* f);
bool takes_controls(std::FILE* f);

}  // namespace tarvo::app
