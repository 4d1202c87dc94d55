// A file that the user named as a command's output, written under a temporary name beside
// it and renamed into place only when it is complete: a reader of the path sees the old file
// or the new one, never half of one, and a command that fails leaves nothing behind.
//
//   Result<ReplacingFile> f = ReplacingFile::create("out/report.html");  // out/.report.html.XXXXXX
//   f->out().write(html);
//   return f->commit();          // fsync, rename over out/report.html, fsync the folder
//
// An existing file at the path is replaced (rename(2) does it atomically), or with
// Existing::keep left as it is (link(2) fails when the name is taken, so a file made meanwhile
// is not overwritten either); a ReplacingFile that is not committed removes its temporary file
// when it goes. The new file gets the
// permissions of any new file (0666 less the umask).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "app/output.h"
#include "app/result.h"

namespace tarvo::app {

class ReplacingFile {
 public:
  // A missing folder or a path that is a folder is bad input; any other failure to make the
  // temporary file is the environment's.
  static Result<ReplacingFile> create(const std::string& path);
  ~ReplacingFile();
  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  Output& out() { return *out_; }
  enum class Existing { replace, keep };
  // Writes everything out, syncs it and puts it at the path; on failure the temporary file is
  // removed and the path is as it was. With Existing::keep a file at the path is bad input
  // "PATH: exists".
  Result<void> commit(Existing existing = Existing::replace);

 private:
  ReplacingFile(std::string path, std::string temp, std::FILE* f);
  void discard();

  std::string path_, temp_;  // temp_ empty once committed or discarded
  std::FILE* f_ = nullptr;
  std::unique_ptr<Output> out_;
};

}  // namespace tarvo::app
