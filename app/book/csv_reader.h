// Reading CSV text as `tarvo import` takes it: RFC 4180 records from a byte source, one block
// and one record held at a time, each field checked to be UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/csv_source.h"

namespace tarvo::app {

// What is wrong with the text, and where: LINE counts from 1, COLUMN is the field's number.
struct CsvError {
  std::size_t line;
  std::size_t column;  // 0: the whole row
  std::string what;
};

// A field's text, the line it starts on, and whether it was quoted: an empty field that was
// not quoted is "no value" where a column allows one, "" is the empty text.
struct Field {
  std::string value;
  std::size_t line;
  bool quoted = false;
};

// RFC 4180 reader over a byte source, holding one block and the current record.
class CsvReader {
 public:
  // delimiter: ',', ';' or '\t'; 0: the one of the three that the header line holds most
  // of outside quotes (a comma when it holds none).
  explicit CsvReader(Source& src, char delimiter = ',') : src_(src), delim_(delimiter) {
    if (ensure(3) && std::string_view(buf_.data() + pos_, 3) == "\xEF\xBB\xBF") pos_ += 3;
    if (delim_ == 0) delim_ = detect_delimiter();
  }
  char delimiter() const { return delim_; }

  // Reads the next record into fields; false at the end of the text.
  bool next(std::vector<Field>& fields, std::size_t& record_line);

 private:
  void check_utf8(const Field& f) const;
  void quoted_field(Field& f);
  void unquoted_field(Field& f);

  // The byte k places ahead, or -1 past the end of the text.
  int peek(std::size_t k = 0) {
    if (pos_ + k >= end_ && !ensure(k + 1)) return -1;
    return static_cast<unsigned char>(buf_[pos_ + k]);
  }

  // At least n bytes from pos_ in the buffer, unless the text ends first.
  bool ensure(std::size_t n);
  char detect_delimiter();

  Source& src_;
  char delim_;
  std::array<char, 1 << 16> buf_{};
  std::size_t pos_ = 0, end_ = 0;
  bool at_end_ = false;
  std::size_t line_ = 1;
  std::size_t col_ = 0;  // the field being read, for messages
};

}  // namespace tarvo::app
