#include "app/show/html_text.h"

#include <cstdint>

#include "app/show/printable.h"

namespace tarvo::app {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// U+FDD0 to U+FDEF and the last two code points of every plane: printable() leaves them,
// but an HTML parser reports each as an error.
bool noncharacter(std::uint32_t cp) {
  return (cp >= 0xfdd0 && cp <= 0xfdef) || (cp & 0xfffe) == 0xfffe;
}

// The code point of the UTF-8 sequence at s[i] (printable() leaves only valid ones), and its
// length.
std::size_t decode(std::string_view s, std::size_t i, std::uint32_t* cp) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  std::size_t n = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  if (i + n > s.size()) n = s.size() - i;
  std::uint32_t v = lead & (n == 4 ? 0x07 : n == 3 ? 0x0f : 0x1f);
  for (std::size_t k = 1; k < n; ++k) v = (v << 6) | (b(k) & 0x3f);
  *cp = v;
  return n;
}

}  // namespace

std::string html_text(std::string_view text) {
  const std::string shown = printable(text);
  std::string out;
  out.reserve(shown.size() + shown.size() / 8);
  for (std::size_t i = 0; i < shown.size();) {
    const char c = shown[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x80) {
          out += c;
          break;
        }
        std::uint32_t cp = 0;
        const std::size_t n = decode(shown, i, &cp);
        if (noncharacter(cp)) {
          // \uXXXX, or \UXXXXXXXX past the first plane.
          const int digits = cp > 0xffff ? 8 : 4;
          out += cp > 0xffff ? "\\U" : "\\u";
          for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
            out += kHex[(cp >> shift) & 15];
          }
        } else {
          out.append(shown, i, n);
        }
        i += n;
        continue;
    }
    ++i;
  }
  return out;
}

}  // namespace tarvo::app
