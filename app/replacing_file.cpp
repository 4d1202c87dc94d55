#include "app/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/book/book.h"
#include "app/book/book_files.h"
#include "app/path_parts.h"

namespace tarvo::app {

namespace {

// The files SQLite keeps beside a book while it writes it, by their suffix.
constexpr const char* kJournals[] = {"-journal", "-wal"};

Failure cannot_write(const std::string& path, int e) {
  return failure(path + ": cannot be written: " + std::strerror(e) + "; nothing written");
}

Failure taken(const std::string& path) {
  return bad_input(path + ": exists; choose another name, or give --force to replace it");
}

Failure never_a_book(const std::string& path, const std::string& what) {
  return bad_input(path + ": is " + what + "; tarvo never writes over a book or its journal");
}

std::string real_path(const std::string& path) {
  std::string out;
  if (char* rp = ::realpath(path.c_str(), nullptr)) {
    out = rp;
    std::free(rp);
  }
  return out;
}

// The name a file at path has or would have, its folder resolved (links, "." and ".."); empty
// when the folder cannot be resolved.
std::string resolved_name(const std::string& path) {
  const std::string folder = real_path(folder_of(path));
  if (folder.empty()) return {};
  return (folder == "/" ? "" : folder) + "/" + base_of(path);
}

// Whether the regular file at path starts as a tarvo book does: SQLite's header, and tarvo's
// application id in it (big-endian, at byte 68).
bool is_tarvo_book(const std::string& path) {
  unsigned char h[72];
  if (!read_head(path, h, sizeof h) || std::memcmp(h, "SQLite format 3", 16) != 0) return false;
  const std::uint32_t id = (std::uint32_t{h[68]} << 24) | (std::uint32_t{h[69]} << 16) |
                           (std::uint32_t{h[70]} << 8) | std::uint32_t{h[71]};
  return id == static_cast<std::uint32_t>(kApplicationId);
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "the book B" or "the journal of the book B" when path names the book the command reads or
// one of its journals, there yet or not; empty when it does not.
std::string book_named(const std::string& path, const struct stat* there, const std::string& book) {
  if (book.empty()) return {};
  struct stat b {};
  if (there && ::stat(book.c_str(), &b) == 0 && same_file(*there, b)) return "the book " + book;
  // SQLite names the journal after the book's resolved path; the name as given is checked too.
  const std::string name = resolved_name(path);
  for (const std::string& spelled : {real_path(book), resolved_name(book)}) {
    for (const char* suffix : kJournals) {
      const std::string journal = spelled + suffix;
      struct stat j {};
      if ((!name.empty() && name == journal) ||
          (there && ::stat(journal.c_str(), &j) == 0 && same_file(*there, j))) {
        return "the journal of the book " + book;
      }
    }
  }
  return {};
}

// "a tarvo book" or "the journal of the tarvo book X" for any book, whichever command writes.
std::string any_book_named(const std::string& path, bool there) {
  if (there && is_tarvo_book(path)) return "a tarvo book";
  for (const std::string_view suffix : kJournals) {
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      const std::string book = path.substr(0, path.size() - suffix.size());
      if (is_tarvo_book(book)) return "the journal of the tarvo book " + book;
    }
  }
  return {};
}

// What a path that is there but not a regular file is.
std::string kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

Result<void> may_write(const OutputTarget& t) {
  const std::string& path = t.path;
  if (path == "-") return {};
  if (path.empty() || path.back() == '/' || base_of(path) == "." || base_of(path) == "..") {
    return bad_input(path + ": names a folder, not a file");
  }
  const std::string folder = folder_of(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return bad_input(path + ": no folder " + folder);
  }
  const bool there = ::lstat(path.c_str(), &st) == 0;
  if (there && S_ISLNK(st.st_mode)) {
    return bad_input(path + ": is a symbolic link; name the file itself, or give - to write to " +
                     "standard output");
  }
  if (there && S_ISDIR(st.st_mode)) return bad_input(path + ": is a folder, not a file");
  if (there && !S_ISREG(st.st_mode)) {
    return bad_input(path + ": is " + kind_of(st.st_mode) +
                     ", not a regular file; give - to write to standard output");
  }
  std::string book = book_named(path, there ? &st : nullptr, t.book);
  if (book.empty()) book = any_book_named(path, there);
  if (!book.empty()) return never_a_book(path, book);
  if (there && !t.force) return taken(path);
  return {};
}

ReplacingFile::ReplacingFile(OutputTarget target, std::string temp, std::FILE* f)
    : target_(std::move(target)),
      temp_(std::move(temp)),
      f_(f),
      out_(std::make_unique<Output>(f)) {}

Result<ReplacingFile> ReplacingFile::create(OutputTarget target) {
  const Result<void> allowed = may_write(target);
  if (!allowed) return allowed.failure();
  const std::string& path = target.path;
  std::string temp = folder_of(path) + "/." + base_of(path) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return cannot_write(path, errno);
  // mkostemp makes the file private; the output gets the permissions of any new file.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return cannot_write(path, e);
  }
  return ReplacingFile(std::move(target), std::move(temp), f);
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : target_(std::move(o.target_)), temp_(std::move(o.temp_)), f_(o.f_), out_(std::move(o.out_)) {
  o.temp_.clear();
  o.f_ = nullptr;
}

ReplacingFile::~ReplacingFile() {
  discard();
}

void ReplacingFile::discard() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

Result<void> ReplacingFile::commit() {
  const std::string& path = target_.path;
  const bool written = out_->flush() && !out_->failed() && ::fsync(::fileno(f_)) == 0;
  int e = errno;
  const bool closed = std::fclose(f_) == 0;
  if (!closed && written) e = errno;
  f_ = nullptr;
  if (!written || !closed) {
    discard();
    return cannot_write(path, e);
  }
  // What is at the path may have changed while the file was written.
  const Result<void> allowed = may_write(target_);
  if (!allowed) {
    discard();
    return allowed.failure();
  }
  if (!target_.force) {
    const bool linked = ::link(temp_.c_str(), path.c_str()) == 0;
    e = errno;
    discard();
    if (!linked) {
      return e == EEXIST ? taken(path) : cannot_write(path, e);
    }
  } else {
    if (::rename(temp_.c_str(), path.c_str()) != 0) {
      e = errno;
      discard();
      return cannot_write(path, e);
    }
    temp_.clear();
  }
  // The new name is durable only once the folder is synced.
  const int dir = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

Result<void> write_output(const OutputTarget& t,
                          const std::function<Result<void>(Output&)>& write) {
  if (t.path == "-") {
    Output out(stdout);
    const Result<void> written = write(out);
    if (!written) return written.failure();
    if (!out.flush()) return output_failure();
    return {};
  }
  Result<ReplacingFile> file = ReplacingFile::create(t);
  if (!file) return file.failure();
  const Result<void> written = write(file->out());
  if (!written) return written.failure();
  return file->commit();
}

}  // namespace tarvo::app
