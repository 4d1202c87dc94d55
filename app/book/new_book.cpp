#include "app/book/new_book.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/book/book.h"
#include "app/path_parts.h"

namespace tarvo::app {

namespace {

using Kind = BookFileError::Kind;

[[noreturn]] void fail_errno(const std::string& what, int e) {
  throw BookFileError(e == EEXIST   ? Kind::exists
                      : e == ENOENT ? Kind::no_folder
                                    : Kind::failed,
                      what + ": " + std::strerror(e));
}

// Renames from to to unless to exists, atomically. renameat2 where the file system has it;
// else a hard link (which fails on an existing name) and the removal of the old name.
void rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
  if (errno == EEXIST) throw BookFileError(Kind::exists, "file already exists");
  if (errno != EINVAL && errno != ENOSYS) fail_errno("cannot put the book in place", errno);
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) throw BookFileError(Kind::exists, "file already exists");
    fail_errno("cannot put the book in place", errno);
  }
  ::unlink(from.c_str());
}

// The rename is durable only once the folder is synced.
void sync_folder(const std::string& path) {
  const int fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

NewBook NewBook::create(const std::string& path, Replace replace) {
  struct stat st {};
  if (replace == Replace::never && ::lstat(path.c_str(), &st) == 0) {
    throw BookFileError(Kind::exists, "file already exists");
  }
  const std::string folder = folder_of(path);
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw BookFileError(Kind::no_folder, "no folder " + folder);
  }
  std::string temp = folder + "/." + base_of(path) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) fail_errno("cannot make a file in " + folder, errno);
  // mkostemp makes the file private; a book gets the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  ::close(fd);
  NewBook nb(path, temp);
  try {
    nb.db_ = Db(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE);
    init_schema(nb.db_);
  } catch (const DbError& e) {
    throw BookFileError(Kind::failed, e.what());
  }
  return nb;
}

NewBook::NewBook(NewBook&& o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), db_(std::move(o.db_)) {
  o.temp_.clear();
}

NewBook::~NewBook() {
  if (temp_.empty()) return;
  db_ = Db();
  ::unlink(temp_.c_str());
  ::unlink((temp_ + "-journal").c_str());
}

void NewBook::publish(Replace replace) {
  // Closing commits nothing new (every change was committed) and removes the journal.
  db_ = Db();
  if (replace == Replace::always) {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      fail_errno("cannot put the book in place", errno);
    }
  } else {
    rename_no_replace(temp_, path_);
  }
  temp_.clear();
  sync_folder(path_);
}

}  // namespace tarvo::app
