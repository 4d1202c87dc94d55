/*
 * Shortens a value to its first characters without cutting a valid UTF-8 sequence, then quotes it
 * and adds the full size when something was left out.
 */
#include "app/show/quote_value.h"

#include "app/show/output.h"

namespace tarvo::app {

namespace {

bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string_view value_head(std::string_view s) {
  std::size_t i = 0;
  for (std::size_t chars = 0; chars < kQuotedChars && i < s.size(); ++chars) {
    // Moves at least one byte, so stray continuation bytes cannot stall the loop.
    ++i;
    // At most three continuation bytes belong to one character.
    for (int k = 0; k < 3 && i < s.size() && continuation(s[i]); ++k) ++i;
  }
  return s.substr(0, i);
}

std::string quote_value(std::string_view s) {
  const std::string_view head = value_head(s);
  std::string out = quote_text(head);
  if (head.size() < s.size()) out += "\u2026 (" + std::to_string(s.size()) + " bytes)";
  return out;
}

}  // namespace tarvo::app
