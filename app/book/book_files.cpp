#include "app/book/book_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/book/book_vfs.h"
#include "app/show/notice.h"

namespace tarvo::app {

namespace {

// The book's path as SQLite names the files beside it: through a symbolic link, the file that
// the link names (SQLite follows it).
std::string sqlite_name(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// Bytes 18 and 19 of an SQLite file's header: 1 for a rollback journal, 2 for WAL. A file that
// is not an SQLite file is left to SQLite to refuse.
bool header_says_wal(const std::string& path) {
  unsigned char h[20] = {};
  return read_head(path, h, sizeof h) && std::memcmp(h, "SQLite format 3", 16) == 0 &&
         (h[18] == 2 || h[19] == 2);
}

std::string local_time(std::time_t t) {
  std::tm tm{};
  char buf[40];
  if (!::localtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %z", &tm)) {
    return {};
  }
  return buf;
}

}  // namespace

bool read_head(const std::string& path, void* out, int n) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;  // no FIFO waits
  sqlite3_vfs* vfs = sqlite3_vfs_find(book_vfs());  // made first: it sets SQLite's log up
  if (!vfs) return false;
  std::vector<unsigned char> space(static_cast<std::size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(space.data());
  int flags = 0;
  if (vfs->xOpen(vfs, path.c_str(), file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) !=
      SQLITE_OK) {
    if (file->pMethods) file->pMethods->xClose(file);
    return false;
  }
  const bool whole = file->pMethods->xRead(file, out, n, 0) == SQLITE_OK;
  file->pMethods->xClose(file);
  return whole;
}

Result<Beside> look_beside(const std::string& path) {
  if (header_says_wal(path)) {
    return bad_input(path + ": its header says WAL mode, in which tarvo keeps no book (another " +
                     "program switched it): switch it back with sqlite3 " + path +
                     " \"PRAGMA journal_mode=DELETE\" if what its WAL holds is wanted, or put " +
                     "back a copy of the book");
  }
  const std::string name = sqlite_name(path);
  std::string found;
  bool two = false;
  for (const char* suffix : {"-wal", "-shm"}) {
    struct stat st {};
    if (::lstat((name + suffix).c_str(), &st) != 0) continue;
    two = !found.empty();
    found += (found.empty() ? "" : " and ") + name + suffix;
  }
  if (!found.empty()) {
    return bad_input(path + ": " + found + (two ? " lie" : " lies") +
                     " beside the book: tarvo keeps no WAL, and SQLite reads a book through the " +
                     "WAL beside it; remove " + found + " and run this again");
  }
  (void)take_rollback();  // what this thread's connections played back before is not this book's
  Beside b{name + "-journal", std::nullopt};
  struct stat st {};
  if (::stat(b.journal.c_str(), &st) == 0) b.written = st.st_mtime;
  return b;
}

void tell_rollback(const std::string& path, const Beside& beside) {
  if (take_rollback() == 0) return;
  const std::string when = beside.written ? local_time(*beside.written) : "";
  notice(path + ": an unfinished write was undone (its journal " + beside.journal +
         (when.empty() ? "" : ", last written " + when) +
         "): the book is as it was before that write");
}

}  // namespace tarvo::app
