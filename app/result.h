// The one shape of a failure in the command-line host: an exit code and a one-line message.
//
// Every function at an edge of the host (opening a book, importing a file, running a period,
// reading replay cases, loading the plug-in, each subcommand) returns a Result: the value, or
// the Failure that says what went wrong and where. Nothing below main() prints an error or
// exits; main() prints "tarvo: " and the message on standard error and exits with the code.
//
//   Result<Db> book = open_book(path, false);
//   if (!book) return book.failure();                  // passed up unchanged
//   if (rows == 0) return bad_input(path + ": empty");  // a new failure
//   return {};                                          // Result<void>: done
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo::app {

// Exit codes of `tarvo`.
enum class Exit : int {
  ok = 0,
  failure = 1,    // the environment: plug-in, SQLite, files, writing output
  bad_input = 2,  // what the user gave: files, values, names, the book's contents
  stopped = 3,    // stopped at a halt; nothing written
};

struct Failure {
  Exit code = Exit::failure;
  std::string message;  // one line, without the "tarvo: " that main() puts before it;
                        // empty when there is nothing to say (see output_failure)
  // Lines that main() prints before the message, each as one: every bad row of a file.
  std::vector<std::string> details = {};
};

inline Failure failure(std::string message) {
  return {Exit::failure, std::move(message)};
}
inline Failure bad_input(std::string message) {
  return {Exit::bad_input, std::move(message)};
}

// Standard output could not be written (errno says why), then what that left undone:
// "cannot write standard output: No space left on device; the book is unchanged". When the
// reader of a pipe has gone away (`tarvo periods BOOK | head`), that is how the pipe was meant
// to end: with nothing left undone the failure has no message and the command ends quietly
// with exit code 1, as after SIGPIPE; with something undone (a run that would have written
// the book) it says so: "standard output was closed before the end; the book is unchanged".
Failure output_failure(const std::string& then = "");

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit, as a return value
  Result(Failure f) : v_(std::move(f)) {}    // NOLINT
  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const Failure& failure() const { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure f) : f_(std::move(f)), failed_(true) {}  // NOLINT
  explicit operator bool() const { return !failed_; }
  const Failure& failure() const { return f_; }

 private:
  Failure f_;
  bool failed_ = false;
};

}  // namespace tarvo::app
