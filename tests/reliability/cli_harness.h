// Running the `tarvo` command as a separate process, and the loan books the fault tests give it.
//
//   Book b = make_book(dir, 3000);                  // init + import through the command itself
//   Child c = start({"run", b.path, "--period", "P1"});
//   Outcome o = finish(c);                          // exit code, stdout, stderr
//
// A child that has not ended after a generous limit is killed and reported as hung, so a
// test that waits on the command can never wait for ever.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo::testing {

// The built command and plug-in (set by CMake).
std::string tarvo_binary();
std::string plugin_path();

struct Outcome {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;
  bool hung = false;
  std::string out, err;
};

struct Child {
  pid_t pid = -1;
  int out_fd = -1, err_fd = -1;
};

// Starts `tarvo --plugin PLUGIN args...` with standard input from /dev/null. before_exec runs
// in the child just before exec (to set a resource limit, say).
Child start(const std::vector<std::string>& args,
            const std::function<void()>& before_exec = nullptr);
// Reads stdout until at least n bytes came (or the child closed it); returns what was read.
std::string read_out(Child& c, std::size_t n);
// Collects the rest of both streams and the exit status.
Outcome finish(Child& c, std::string out_so_far = {});
Outcome run(const std::vector<std::string>& args,
            const std::function<void()>& before_exec = nullptr);

// True when text is exactly one line "tarvo: ...\n".
bool one_message_line(const std::string& text);

// A fresh scratch directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& text);
std::string read_file(const std::string& path);
void copy_file(const std::string& from, const std::string& to);

// A book with one payroll type, one period "P1" and `loans` loans that each get all three
// concepts, made with `tarvo init` and `tarvo import`.
std::string make_book(const TempDir& dir, int loans);

}  // namespace tarvo::testing
