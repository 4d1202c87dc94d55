// How a CSV file that tarvo writes for a person is written: the office's delimiter, decimal
// mark and encoding, as the book keeps them (app/book/book_locale.h), so that the office's
// spreadsheet opens it and `tarvo import` reads it back with no flag.
//
// A real is the same shortest decimal that reads back as the same binary64 (format_real),
// its point written as the decimal mark; thousands are never grouped in a CSV, so that no
// number can be read as another. A real whose mark is the delimiter is quoted:
//
//   style                  900.125     12000    0.30000000000000004    1e+20
//   point, comma           900.125     12000    0.30000000000000004    1e+20
//   comma, semicolon       900,125     12000    0,30000000000000004    1e+20
//   comma, comma           "900,125"   12000    "0,30000000000000004"  1e+20
//
// The text is made in UTF-8 and converted to the encoding line by line; a character the
// encoding cannot hold is refused, never replaced by another (CsvEncoder::encode).
#pragma once

#include <iconv.h>

#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

struct CsvStyle {
  char delimiter = ',';
  bool decimal_comma = false;
  std::string encoding;  // any name iconv knows; empty: UTF-8
};

// A real as a CSV field of the style, as above.
std::string csv_real(double v, const CsvStyle& style);

// The refusal of a listing's CSV, said by its command: "summary: CSV row 3 holds ...".
Failure failure_of(std::string_view command, const Failure& refusal);

// UTF-8 text to the style's encoding.
class CsvEncoder {
 public:
  // A failure names an encoding iconv does not know.
  static Result<CsvEncoder> open(const std::string& encoding);
  CsvEncoder(CsvEncoder&& o) noexcept : cd_(o.cd_), encoding_(std::move(o.encoding_)) {
    o.cd_ = kNone;
  }
  CsvEncoder& operator=(CsvEncoder&&) = delete;
  ~CsvEncoder();
  // The text in the encoding, or nullopt when it holds a character the encoding cannot hold
  // (or bytes that are not UTF-8).
  std::optional<std::string> encode(std::string_view utf8);
  // Writes the text in the encoding; a failure naming `where` ("export \"loans\": row 3:
  // a character that cp1252 cannot hold ...") when it holds one, and nothing of it written.
  Result<void> write(Output& out, std::string_view utf8, const std::string& where);
  // Whether the text is written as it is (UTF-8), so that nothing can be refused.
  bool as_is() const { return cd_ == kNone; }
  // The encoding's name, "UTF-8" when none was given.
  const std::string& name() const { return encoding_; }

 private:
  static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
  CsvEncoder(iconv_t cd, std::string encoding) : cd_(cd), encoding_(std::move(encoding)) {}
  iconv_t cd_ = kNone;  // kNone: UTF-8, written as it is
  std::string encoding_;
};

}  // namespace tarvo::app
