// Where the importer's CSV bytes come from, a block at a time, so that a file of any size is
// read with memory bounded by one block and the longest row.
//
//   FileSource file(path);                  // throws SourceError when it cannot be opened
//   ConvertingSource utf8(file, "cp1252");  // its bytes converted to UTF-8 through iconv
//   std::size_t n = utf8.read(buf, sizeof buf);  // 0 at the end
//
// A read that fails, or a byte that is not a character of the source's encoding, throws
// SourceError; the bytes before it have all been returned by earlier reads, so that the
// reader can say on which line and field it happened.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tarvo::app {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes into buf; 0 at the end.
  virtual std::size_t read(char* buf, std::size_t n) = 0;
};

// Text held in memory.
class MemorySource : public Source {
 public:
  explicit MemorySource(std::string_view s) : s_(s) {}
  std::size_t read(char* buf, std::size_t n) override;

 private:
  std::string_view s_;
};

// A file, read as it is.
class FileSource : public Source {
 public:
  explicit FileSource(const std::string& path);
  // An open stream, such as stdin, read but not closed.
  explicit FileSource(std::FILE* stream) : f_(stream), owned_(false) {}
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  std::size_t read(char* buf, std::size_t n) override;

 private:
  std::FILE* f_ = nullptr;
  bool owned_ = true;
};

// Another source's bytes, in the encoding `from` (any name iconv knows: latin1, cp1252, ...),
// converted to UTF-8.
class ConvertingSource : public Source {
 public:
  // Throws SourceError for an encoding that iconv does not know.
  ConvertingSource(Source& in, const std::string& from);
  ~ConvertingSource() override;
  ConvertingSource(const ConvertingSource&) = delete;
  ConvertingSource& operator=(const ConvertingSource&) = delete;
  std::size_t read(char* buf, std::size_t n) override;

 private:
  Source& in_;
  std::string from_;
  iconv_t cd_;
  char in_buf_[1 << 16];
  std::size_t in_pos_ = 0, in_end_ = 0;
  bool at_end_ = false;
  std::string pending_error_;  // thrown by the read after the one that returned its bytes
};

}  // namespace tarvo::app
