// A new book, made under a temporary name beside its path and put in place only when it is
// complete, so that no failed or concurrent creation ever leaves an empty or half-made book
// at the path.
//
//   NewBook nb = NewBook::create("/data/book.db", NewBook::Replace::never);
//   fill(nb.db());                                   // in "/data/.book.db.XXXXXX"
//   nb.publish(NewBook::Replace::never);             // fails, the path untouched, if it exists
//
// A NewBook that is not published removes its temporary file when it goes. Failures throw
// BookFileError; its `exists` tells that the path was taken (by another process meanwhile).
#pragma once

#include <stdexcept>
#include <string>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct BookFileError : std::runtime_error {
  enum class Kind {
    exists,     // the path is taken
    no_folder,  // the folder of the path does not exist
    failed,     // the file system or SQLite failed (full, read-only, ...)
  };
  BookFileError(Kind kind, const std::string& what) : std::runtime_error(what), kind(kind) {}
  Kind kind;
};

class NewBook {
 public:
  enum class Replace { never, always };

  // Makes the temporary file (exclusively) and the schema in it. Replace::never refuses at
  // once a path that is taken already.
  static NewBook create(const std::string& path, Replace replace);
  ~NewBook();
  NewBook(NewBook&& o) noexcept;
  NewBook& operator=(NewBook&&) = delete;
  NewBook(const NewBook&) = delete;
  NewBook& operator=(const NewBook&) = delete;

  Db& db() { return db_; }
  const std::string& path() const { return path_; }
  // The temporary file, for a connection of its own once close() has run.
  const std::string& temp_path() const { return temp_; }
  // Closes db(); publish() does it too.
  void close() { db_ = Db(); }

  // Closes the book and renames it to its path: Replace::never fails with Kind::exists when
  // the path is taken (checked atomically by the rename itself).
  void publish(Replace replace);

 private:
  NewBook(std::string path, std::string temp) : path_(std::move(path)), temp_(std::move(temp)) {}
  std::string path_, temp_;  // temp_ empty once published
  Db db_;
};

}  // namespace tarvo::app
