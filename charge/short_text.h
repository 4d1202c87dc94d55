// A text local of a few characters, held in place: Loc:TpCalcInt and Loc:DebugInt keep at most
// four characters of a setting, so a call needs no string of the heap's kind for them, and
// setting or reading one is a copy of four bytes.
//
//   ShortText<4> t{"    "};   // four spaces
//   t = "N";                  // "N"
//   t = "ABCDEF";             // "ABCD": the rest is cut
//   std::string_view(t)       // the text
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tarvo::charge {

template <std::size_t N>
class ShortText {
 public:
  constexpr ShortText(std::string_view s = {}) { *this = s; }  // NOLINT: a text converts
  constexpr ShortText& operator=(std::string_view s) {
    size_ = s.size() < N ? s.size() : N;
    for (std::size_t i = 0; i < size_; ++i) data_[i] = s[i];
    return *this;
  }
  constexpr operator std::string_view() const { return {data_, size_}; }  // NOLINT
  constexpr std::string_view view() const { return {data_, size_}; }
  friend constexpr bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

 private:
  char data_[N] = {};
  std::size_t size_ = 0;
};

}  // namespace tarvo::charge
