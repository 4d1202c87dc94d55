#include "app/book/book_failure.h"

#include <sys/stat.h>
#include <unistd.h>

namespace tarvo::app {

namespace {

// What failed and what to do, for the message of book_failure.
std::string describe_book_failure(const std::string& path, const DbError& e) {
  const int primary = e.code & 0xff;
  if (primary == SQLITE_BUSY) return e.what();  // another tarvo command is writing the book
  if (primary == SQLITE_LOCKED) {
    return std::string("the book is locked by another process (") + e.what() + ")";
  }
  if (primary == SQLITE_READONLY) {
    return std::string("the book cannot be written, it is read-only (") + e.what() +
           "): give write access to it and its folder (or run this as a user who has it) and " +
           "run this again";
  }
  if (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN) {
    // The journal beside the book is made on the first write: a folder in its place or a
    // folder that cannot be written is the usual cause.
    const std::string journal = path + "-journal";
    struct stat st {};
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (::lstat(journal.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      return "its journal " + journal + " cannot be made (" + e.what() +
             "): something that is not a file is in its place; move it away and run this again";
    }
    if (::access(folder.c_str(), W_OK) != 0) {
      return "its journal " + journal + " cannot be made (" + e.what() +
             "): its folder cannot be written; give write access to it and run this again";
    }
  }
  return e.what();
}

}  // namespace

bool book_failed(const DbError& e) {
  switch (e.code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
    case SQLITE_ERROR:
      return false;
    default:
      return true;
  }
}

Failure book_failure(const std::string& path, const DbError& e) {
  if (book_failed(e)) return failure(path + ": " + describe_book_failure(path, e));
  if ((e.code & 0xff) == SQLITE_CORRUPT) {
    // Pages that do not read as SQLite wrote them: running again will not mend them.
    return bad_input(path + ": its file is damaged (" + e.what() +
                     "): put back a copy of the book from before the damage");
  }
  return bad_input(path + ": " + e.what());
}

}  // namespace tarvo::app
