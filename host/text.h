// Text comparison of the host's data dictionary.
//
// Two texts compare as if the shorter one were padded with spaces to the length of the
// longer, byte by byte on unsigned codes. So "A" equals "A  " but not "a", a text of spaces
// equals the empty text, and "A\x01" sorts before "A" (0x01 is below the space). A text is
// not blank when it compares greater than the empty text: "\x01" is therefore blank too.
// Upper case changes only the letters a to z.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tarvo::host {

// <0, 0 or >0, as a blank-padded comparison of a and b.
int compare_padded(std::string_view a, std::string_view b);

// Equal when the common part is equal and the rest of the longer text is spaces. Inline:
// the schedule walk tests every entry's key and the read's error text.
inline bool equal_padded(std::string_view a, std::string_view b) {
  // Keys are a dozen bytes: an inline loop beats a call to memcmp.
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  for (const char ch : (a.size() > n ? a : b).substr(n)) {
    if (ch != ' ') return false;
  }
  return true;
}

// The first character other than a space decides: above a space, not blank.
inline bool not_blank(std::string_view a) {
  for (const char ch : a) {
    if (ch != ' ') return static_cast<unsigned char>(ch) > ' ';
  }
  return false;
}

// equal_padded(to_upper(a), upper) without the copy: upper must hold no lower-case letter.
inline bool equal_padded_upper(std::string_view a, std::string_view upper) {
  const std::size_t n = a.size() < upper.size() ? a.size() : upper.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char ch = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
    if (ch != upper[i]) return false;
  }
  for (const char ch : (a.size() > n ? a : upper).substr(n)) {
    if (ch != ' ') return false;
  }
  return true;
}

// The text without the spaces at its end; leading spaces stay.
std::string_view trim_right(std::string_view a);

// Copy with a to z in upper case; every other byte as it is.
std::string to_upper(std::string_view a);

}  // namespace tarvo::host
