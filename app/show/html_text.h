// A text from the book (a name, a key, a concept code, a halt message) inside an HTML page,
// as character data or as a quoted attribute value.
//
// The book's texts are bytes that anybody could have typed into a spreadsheet. In a page they
// must stay text: the five characters that HTML reads as markup become character references,
// and what a reader would not see, or what reorders the text around it, is shown as the same
// escape the terminal forms use (app/show/printable.h), so that a key means one thing wherever it
// is read. The page stays valid UTF-8 whatever the book holds:
//
//   <script>       &lt;script&gt;
//   R&D "A" 'B'    R&amp;D &quot;A&quot; &#39;B&#39;
//   PR-1<U+202E>2  PR-1\u202e2          (the override made visible, not obeyed)
//   Jos<0xE9>      Jos\xe9              (a byte that is not UTF-8)
//   <U+FDD0>       \ufdd0               (a noncharacter, which HTML refuses; past the
//                                       first plane \U0001fffe)
//   Müller         Müller
#pragma once

#include <string>
#include <string_view>

namespace tarvo::app {

std::string html_text(std::string_view text);

}  // namespace tarvo::app
