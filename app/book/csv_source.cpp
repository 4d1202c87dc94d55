/*
 * Delivers CSV bytes a block at a time from memory, a stdio stream or another source run through
 * iconv. A count of zero means the end; a short count does not. The converter reads raw blocks
 * into its own buffer and keeps its place there between calls, since one call may stop with input
 * left over. An error found after some output was made is held back until the next call.
 */
#include "app/book/csv_source.h"
#include "app/show/quote_value.h"

#include <cerrno>
#include <cstring>

namespace tarvo::app {

std::size_t MemorySource::read(char* buf, std::size_t n) {
  const std::size_t k = n < s_.size() ? n : s_.size();
  std::memcpy(buf, s_.data(), k);
  s_.remove_prefix(k);
  return k;
}

FileSource::FileSource(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {
  if (!f_) throw SourceError(std::string("cannot open the file: ") + std::strerror(errno));
}

FileSource::~FileSource() {
  if (f_ && owned_) std::fclose(f_);
}

std::size_t FileSource::read(char* buf, std::size_t n) {
  const std::size_t k = std::fread(buf, 1, n, f_);
  // Bytes that came before an error are returned first; the stream's error flag stays set for the
  // next call.
  if (k == 0 && std::ferror(f_)) {
    throw SourceError(std::string("cannot read the file: ") + std::strerror(errno));
  }
  return k;
}

ConvertingSource::ConvertingSource(Source& in, const std::string& from)
    : in_(in), from_(from), cd_(::iconv_open("UTF-8", from.c_str())) {
  if (cd_ == reinterpret_cast<iconv_t>(-1)) {
    throw SourceError("unknown encoding " + quote_value(from) + " (iconv -l lists the known ones)");
  }
}

ConvertingSource::~ConvertingSource() {
  ::iconv_close(cd_);
}

std::size_t ConvertingSource::read(char* buf, std::size_t n) {
  if (!pending_error_.empty()) throw SourceError(pending_error_);
  char* out = buf;
  std::size_t out_left = n;
  while (out == buf) {
    if (in_pos_ == in_end_ && !at_end_) {
      in_pos_ = in_end_ = 0;
      in_end_ = in_.read(in_buf_, sizeof in_buf_);
      at_end_ = in_end_ == 0;
    }
    if (in_pos_ == in_end_) return 0;  // everything converted
    char* in = in_buf_ + in_pos_;
    std::size_t in_left = in_end_ - in_pos_;
    const std::size_t r = ::iconv(cd_, &in, &in_left, &out, &out_left);
    const int e = errno;
    in_pos_ = static_cast<std::size_t>(in - in_buf_);
    // Success means the block is used up, and E2BIG that buf is full; the loop ends once anything
    // was written.
    if (r != static_cast<std::size_t>(-1) || e == E2BIG) continue;
    if (e == EILSEQ) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(in_buf_[in_pos_]));
      pending_error_ = std::string("byte ") + hex + " is not a character of " + from_;
    } else if (e == EINVAL) {
      // A character cut by the end of the block: keep its bytes and read more behind them.
      const std::size_t left = in_end_ - in_pos_;
      // With a two-byte encoding and an odd block, left is 1: that byte moves to the front and its
      // partner is read behind it.
      std::memmove(in_buf_, in_buf_ + in_pos_, left);
      in_pos_ = 0;
      const std::size_t more = in_.read(in_buf_ + left, sizeof in_buf_ - left);
      in_end_ = left + more;
      if (more == 0) {
        at_end_ = true;
        pending_error_ = "the file ends inside a character of " + from_;
      }
    } else {
      pending_error_ = std::string("cannot convert from ") + from_ + ": " + std::strerror(e);
    }
    if (!pending_error_.empty()) {
      // The message is never cleared, so later calls throw it again.
      if (out == buf) throw SourceError(pending_error_);
      break;
    }
  }
  return static_cast<std::size_t>(out - buf);
}

}  // namespace tarvo::app
