// What lies beside a book, looked at before SQLite opens it.
//
// tarvo keeps a book with SQLite's rollback journal (BOOK-journal: there while a command
// writes, or after one was stopped) and never in WAL mode. SQLite reads a book through a
// BOOK-wal that lies beside it, whatever the book's header says: a file planted there, or
// left from a copy in WAL mode, would change every amount a command reads, and the next command
// that writes would make the change the book's. So a book whose header says WAL, or beside which
// a BOOK-wal or a BOOK-shm (a WAL's index) lies, is refused (bad input) with what to remove,
// before anything is opened or played back. A WAL that appears after this look is refused by
// the VFS (book_vfs.h).
//
// A hot journal, left by a write that did not finish, is played back by SQLite on the first
// read; tell_rollback() then says so in one line (notice.h), with the time the journal was
// last written:
//
//   Result<Beside> beside = look_beside(path);
//   if (!beside) return beside.failure();
//   ...                                  // open the book, read it once
//   tell_rollback(path, *beside);
#pragma once

#include <ctime>
#include <optional>
#include <string>

#include "app/result.h"

namespace tarvo::app {

struct Beside {
  std::string journal;                 // the journal's path, as SQLite names it
  std::optional<std::time_t> written;  // its last change, when it lay beside the book
};

Result<Beside> look_beside(const std::string& path);

// The first n bytes of the regular file at path into out; false when it is not a regular file
// or is shorter. Read through SQLite's own VFS, never with open() and close() of its own: the
// locks SQLite takes on a book are POSIX locks, which the system drops for the whole process as
// soon as any descriptor of the file is closed. A command that looks at a book it already reads
// (a second connection of a dry run, the threads of a run, the book named as an output) would
// otherwise read on without its lock while another command writes, and see half of that write.
// SQLite's VFS keeps such a descriptor open until the process's last lock on the file is gone.
bool read_head(const std::string& path, void* out, int n);
// After the connection's first read: when a connection of this thread played back a hot
// journal since look_beside(), "BOOK: an unfinished write was undone (...)".
void tell_rollback(const std::string& path, const Beside& beside);

}  // namespace tarvo::app
