// The edge of a command that reads or writes one book: what the book's layers throw becomes
// the one Result that main() prints. A stored value the run cannot take is bad input (exit 2),
// named with the book; SQLite failing, or memory running out, is the environment (exit 1).
#pragma once

#include <exception>
#include <new>
#include <string>

#include "app/book/sqlite_db.h"
#include "app/result.h"
#include "app/run/stored_value.h"

namespace tarvo::app {

template <typename F>
Result<void> guard_book(const std::string& book, F&& f) noexcept {
  try {
    return f();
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
