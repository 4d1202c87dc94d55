// The edge of a command that reads or writes one book: what the book's layers throw becomes
// the one Result that main() prints. A stored value the run cannot take is bad input (exit 2),
// named with the book; SQLite failing, or memory running out, is the environment (exit 1).
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/book/sqlite_db.h"
#include "app/book/tables.h"
#include "app/result.h"

namespace tarvo::app {

// A failure that a layer below the edge cannot return (the calling threads' own connections to
// the book are opened in a constructor and on threads): thrown as it is, and given back by
// guard_book unchanged, since its message names the book already.
struct FailureThrown : std::exception {
  explicit FailureThrown(Failure f) : failure(std::move(f)) {}
  const char* what() const noexcept override { return failure.message.c_str(); }
  Failure failure;
};

template <typename F>
Result<void> guard_book(const std::string& book, F&& f) noexcept {
  try {
    return f();
  } catch (const FailureThrown& t) {
    return t.failure;
  } catch (const BadValue& b) {
    return bad_input(book + ": " + b.what);
  } catch (const DbError& e) {
    return failure(book + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace tarvo::app
