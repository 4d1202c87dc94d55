// What a person should be told that is neither a failure nor the command's output: a book that
// SQLite restored from the journal of a write that did not finish, say. The library below
// main() does not print; it hands such a line to the one handler that main() installs, which
// writes it on standard error as "tarvo: " and the line. Without a handler (a test, another
// program using the library) the line is dropped.
//
//   set_notice_handler([](const std::string& line) { std::fprintf(stderr, ...); });
//   notice(path + ": ...");   // from any thread
#pragma once

#include <string>

namespace tarvo::app {

using NoticeHandler = void (*)(const std::string& line);

// Installed once, before anything runs.
void set_notice_handler(NoticeHandler handler);
// One line, without the "tarvo: " that the handler puts before it.
void notice(const std::string& line);

}  // namespace tarvo::app
