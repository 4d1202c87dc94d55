// A value quoted for a one-line message, short whatever the value's size.
//
// A message names the value that it is about, but a value can be as large as its input (a
// 200 MB CSV field, a JSON text): a message quotes at most the first kQuotedChars characters
// of it, cut between two UTF-8 characters, and when there was more, an ellipsis and the
// whole value's length in bytes. The quoted part is shown as quote_text() shows texts.
//
//   quote_value("PR-0001")          "PR-0001"
//   quote_value(1 MB of 'A')        "AAAA...A"… (1048576 bytes)   (60 A's inside the quotes)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::app {

inline constexpr std::size_t kQuotedChars = 60;

// The part of s that quote_value() shows: at most kQuotedChars characters (a lead byte and
// the continuation bytes that follow it; a stray byte counts as one character).
std::string_view value_head(std::string_view s);

// value_head(s) quoted, then "… (N bytes)" when it is not the whole of s.
std::string quote_value(std::string_view s);

}  // namespace tarvo::app
