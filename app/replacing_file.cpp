#include "app/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/path_parts.h"

namespace tarvo::app {

namespace {

Failure cannot_write(const std::string& path, int e) {
  return failure(path + ": cannot be written: " + std::strerror(e) + "; nothing written");
}

}  // namespace

ReplacingFile::ReplacingFile(std::string path, std::string temp, std::FILE* f)
    : path_(std::move(path)), temp_(std::move(temp)), f_(f), out_(std::make_unique<Output>(f)) {}

Result<ReplacingFile> ReplacingFile::create(const std::string& path) {
  const std::string folder = folder_of(path);
  struct stat st {};
  if (path.empty() || path.back() == '/' || base_of(path) == "." || base_of(path) == "..") {
    return bad_input(path + ": names a folder, not a file");
  }
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return bad_input(path + ": no folder " + folder);
  }
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    return bad_input(path + ": is a folder, not a file");
  }
  std::string temp = folder + "/." + base_of(path) + ".XXXXXX";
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
  return ReplacingFile(path, std::move(temp), f);
}

ReplacingFile::ReplacingFile(ReplacingFile&& o) noexcept
    : path_(std::move(o.path_)), temp_(std::move(o.temp_)), f_(o.f_), out_(std::move(o.out_)) {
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

Result<void> ReplacingFile::commit(Existing existing) {
  const bool written = out_->flush() && !out_->failed() && ::fsync(::fileno(f_)) == 0;
  int e = errno;
  const bool closed = std::fclose(f_) == 0;
  if (!closed && written) e = errno;
  f_ = nullptr;
  if (!written || !closed) {
    discard();
    return cannot_write(path_, e);
  }
  if (existing == Existing::keep) {
    const bool linked = ::link(temp_.c_str(), path_.c_str()) == 0;
    e = errno;
    discard();
    if (!linked) return e == EEXIST ? bad_input(path_ + ": exists") : cannot_write(path_, e);
  } else {
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
      e = errno;
      discard();
      return cannot_write(path_, e);
    }
    temp_.clear();
  }
  // The rename is durable only once the folder is synced.
  const int dir = ::open(folder_of(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace tarvo::app
