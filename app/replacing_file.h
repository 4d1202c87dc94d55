// A file that the user named as a command's output, and the one rule for writing it.
//
// A command writes what it was asked for to a path the user gave (report --output, export
// --output, template --output, completion --output, and any command to come that writes a
// named file). Nothing that was there may be lost by mistake, so a path is written only when:
//   - it is "-": standard output, whatever that is (a pipe, a terminal, a file the shell
//     opened), the only way to write through to something that is not a regular file;
//   - it is not a book: not the book the command reads (the same device and inode, however
//     the path spells it: another name, a hard link) nor its journal (BOOK-journal, BOOK-wal,
//     which SQLite keeps beside the book's resolved name), nor any file that is a tarvo book
//     or the journal of one;
//   - what is at the path, if anything, is a regular file: a symbolic link (even to a regular
//     file), a FIFO, a device, a socket are never written through nor replaced, and a folder is
//     "a folder, not a file";
//   - an existing regular file is replaced only when the user said so (--force);
//   - its folder exists.
//
//   report b.db -o -               the page on standard output (also into a pipe or /dev/null)
//   report b.db -o ./b.db --force  refused: "./b.db: is the book b.db"
//   report b.db -o b.db-journal    refused: the book's journal, there or not
//   report b.db -o other.db        refused when other.db is a tarvo book, --force or not
//   report b.db -o r.html          (r.html a symbolic link, a FIFO, /dev/null) refused
//   report b.db -o r.html          (r.html a regular file) refused: "exists; ... --force"
//   report b.db -o r.html --force  r.html replaced whole
//
// The file is written under a temporary name beside the path and put in place only when it is
// complete: a reader of the path sees the old file or the new one, never half of one, and a
// command that fails leaves nothing behind. The rule is checked when the file is made and again
// just before it is put in place; without --force the new file is linked to the path (link(2)
// fails when the name is taken, so a file made meanwhile is not overwritten either), with it
// renamed over the old one (atomically). The new file gets the permissions of any new file
// (0666 less the umask).
//
//   OutputTarget t{"out/report.html", force, book};
//   Result<ReplacingFile> f = ReplacingFile::create(t);  // out/.report.html.XXXXXX
//   f->out().write(html);
//   return f->commit();          // fsync, into place, fsync the folder
//
// or, with "-" meaning standard output: return write_output(t, [&](Output& out) {...});
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

// Where a command writes, as the user named it.
struct OutputTarget {
  std::string path;    // "-": standard output
  bool force = false;  // an existing regular file may be replaced
  std::string book;    // the book the command reads; empty: none
};

// Whether the rule above lets the path of t be written now: nothing, or bad input saying why
// not ("PATH: is a symbolic link: ..."). "-" always may.
Result<void> may_write(const OutputTarget& t);

class ReplacingFile {
 public:
  // The rule's refusals and a missing folder are bad input; any other failure to make the
  // temporary file is the environment's.
  static Result<ReplacingFile> create(OutputTarget target);
  ~ReplacingFile();
  ReplacingFile(ReplacingFile&& o) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  Output& out() { return *out_; }
  // Writes everything out, syncs it and puts it at the path when the rule still lets it; on
  // failure the temporary file is removed and the path is as it was.
  Result<void> commit();

 private:
  ReplacingFile(OutputTarget target, std::string temp, std::FILE* f);
  void discard();

  OutputTarget target_;
  std::string temp_;  // empty once committed or discarded
  std::FILE* f_ = nullptr;
  std::unique_ptr<Output> out_;
};

// What write puts out, on standard output for "-" and otherwise in a ReplacingFile by the rule
// above; write's failure leaves the path as it was.
Result<void> write_output(const OutputTarget& t, const std::function<Result<void>(Output&)>& write);

}  // namespace tarvo::app
