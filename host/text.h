// Text comparison of the host's data dictionary.
//
// Two texts compare as if the shorter one were padded with spaces to the length of the
// longer, byte by byte on unsigned codes. So "A" equals "A  " but not "a", a text of spaces
// equals the empty text, and "A\x01" sorts before "A" (0x01 is below the space). A text is
// not blank when it compares greater than the empty text: "\x01" is therefore blank too.
// Upper case changes only the letters a to z.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo::host {

// <0, 0 or >0, as a blank-padded comparison of a and b.
int compare_padded(std::string_view a, std::string_view b);

inline bool equal_padded(std::string_view a, std::string_view b) {
  return compare_padded(a, b) == 0;
}

inline bool not_blank(std::string_view a) {
  return compare_padded(a, {}) > 0;
}

// The text without the spaces at its end; leading spaces stay.
std::string_view trim_right(std::string_view a);

// Copy with a to z in upper case; every other byte as it is.
std::string to_upper(std::string_view a);

}  // namespace tarvo::host
