// The built `tarvo` with a person at a terminal: a pseudo-terminal (forkpty) is its standard
// input, output and error, as in a terminal window, and what it wrote there is read back as
// the person sees it.
//
//   const PtySession s = pty_session({"run", book, "--period", "P1"});
//   s.code       0
//   s.screen     {"period P1: 2026-01-01 to 2026-01-31, payroll type MEN", "", ...}
//
// The screen is the transcript with the terminal's controls applied: "\r" returns to the
// start of the line, ESC [ K erases to its end, other bytes overwrite; one string per line
// (the terminal turns each "\n" into "\r\n"). Nothing is typed: a prompt would see the end of
// input at once.
#pragma once

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvo::app {
namespace pty_fixture {

struct PtySession {
  int code = -1;                    // the exit code, or 128 + the signal
  std::string raw;                  // the bytes the terminal got
  std::vector<std::string> screen;  // what it shows, line by line
};

inline std::vector<std::string> screen_of(const std::string& raw) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t col = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
      col = 0;
    } else if (c == '\r') {
      col = 0;
    } else if (c == '\x1b' && raw.compare(i, 3, "\x1b[K") == 0) {
      line.resize(col);
      i += 2;
    } else {
      if (col < line.size()) {
        line[col] = c;
      } else {
        line += c;
      }
      ++col;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Runs TARVO_BIN with args in a terminal of 200 columns and TERM=xterm, until it ends.
inline PtySession pty_session(const std::vector<std::string>& args) {
  PtySession s;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TARVO_BIN));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return s;
  }
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Read until the terminal's other side is closed by the end of the process (EIO).
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      s.raw.append(buf, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  ::close(master);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  s.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  s.screen = screen_of(s.raw);
  return s;
}

}  // namespace pty_fixture
using namespace pty_fixture;
}  // namespace tarvo::app
