// The one edge of every command that reads or writes a book: the command's body runs inside
// guard_book, and what the book's layers throw becomes the one Result that main() prints. An
// SQLite failure reads the same whichever command meets it (book_failure: the book, what
// failed, what to do; "another tarvo command is writing the book; try again"); a stored value
// the run cannot take is bad input (exit 2), named with the book; memory running out is the
// environment (exit 1). A command catches DbError itself only where a failure must do more
// than be told (check: a file too damaged to read is a finding; import: its confirmation may
// already stand on standard output), and says why there.
//
//   return guard_book(a.book, [&]() -> Result<void> {
//     Result<Db> db = open_book(a.book, false);
//     if (!db) return db.failure();
//     ...  // Stmt, step: a DbError ends here, as "BOOK: what failed"
//   });
#pragma once

#include <exception>
#include <new>
#include <string>
#include <utility>

#include "app/book/book_failure.h"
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
auto guard_book(const std::string& book, F&& f) noexcept -> decltype(f()) {
  try {
    return f();
  } catch (const FailureThrown& t) {
    return t.failure;
  } catch (const BadValue& b) {
    return bad_input(book + ": " + b.what);
  } catch (const DbError& e) {
    return book_failure(book, e);
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace tarvo::app
