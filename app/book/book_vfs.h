// The VFS of every connection tarvo opens ("tarvo"): SQLite's own for this system, with three
// things more that a book needs.
//
// It never opens a WAL. SQLite reads a book kept with a rollback journal through a BOOK-wal
// that lies beside it (it takes the file for the log of a book in WAL mode and plays its
// pages over the book's), and a book whose header says WAL through one it makes. tarvo keeps
// no book in WAL mode: open_book() refuses both before SQLite opens the file
// (book_files.h), and a -wal that appears after that look makes SQLite's read fail
// (SQLITE_CANTOPEN, told by take_file_fault()) instead of being read.
//
// It tells which file failed when the file is one of SQLite's temporary files: the spill of a
// sort, of the temporary database (a writing run's staged rows), of a statement journal. They
// are made in SQLite's temporary folder (SQLITE_TMPDIR, else TMPDIR, else /var/tmp, /usr/tmp,
// /tmp), not beside the book, and a full folder or a file-size limit met there is not the
// book's fault. SQLite's error codes cannot tell: SQLITE_FULL is the same for every file. So
// each temporary file is wrapped, and a failed operation on one is noted for the thread that
// made it; the message of the failure that follows on that thread takes the note
// (sqlite_db.cpp). The book's own file and journal are SQLite's, unwrapped.
//
// And it notes, for the thread, that one of its connections played back a hot journal (SQLite
// says so through its log, SQLITE_NOTICE_RECOVER_ROLLBACK): take_rollback().
#pragma once

#include <optional>
#include <string>

namespace tarvo::app {

// The VFS's name for sqlite3_open_v2(); made and registered on the first call, which also
// sets what SQLite takes only before its first connection.
const char* book_vfs();

// A failed operation on a file that is not the book's own.
struct FileFault {
  int code = 0;     // what SQLite was told, e.g. SQLITE_FULL
  std::string wal;  // when SQLite was refused a WAL: its path; else a temporary file failed
};
// The calling thread's last fault, taken (later calls do not see it again); nullopt when there
// is none, or when its primary code is not `primary` (it was not the failure at hand).
std::optional<FileFault> take_file_fault(int primary);

// The pages that connections of the calling thread played back from hot journals since the
// last call; 0 when none.
int take_rollback();

}  // namespace tarvo::app
