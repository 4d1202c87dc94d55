// The small pieces the report's page is written with: a time as a person reads it, a cell,
// and the office's own words (names, descriptions) set apart from the text around them.
#pragma once

#include <string>
#include <string_view>

#include "app/show/html_text.h"

namespace tarvo::app {

// A stored time 'YYYY-MM-DDTHH:MM:SSZ' as a person reads it: "2026-01-31 18:02:11 UTC".
inline std::string time_words(const std::string& t) {
  if (t.size() == 20 && t[10] == 'T' && t[19] == 'Z') {
    return t.substr(0, 10) + " " + t.substr(11, 8) + " UTC";
  }
  return t;
}

inline std::string capitalized(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

inline std::string cell(const char* cls, const std::string& html) {
  return std::string("<td class=\"") + cls + "\">" + html + "</td>";
}

// A word of the office (an employee's name, a concept's description) in a cell of its own:
// isolated from the text around it (an element with a dir is a bidi isolate, as <bdi> is), so
// that a name in a right-to-left script keeps its order and its neighbours theirs, and broken
// anywhere rather than widening the page. A key without one leaves the cell empty.
inline std::string word_cell(const char* cls, std::string_view word) {
  return std::string("<td class=\"") + cls + "\">" +
         (word.empty() ? std::string() : "<span dir=\"auto\">" + html_text(word) + "</span>") +
         "</td>";
}

// The same beside a key in a line of text: ' <span class="words" dir="auto">Ana Ruiz</span>',
// or nothing.
inline std::string word_after(std::string_view word) {
  return word.empty() ? std::string()
                      : " <span class=\"words\" dir=\"auto\">" + html_text(word) + "</span>";
}

}  // namespace tarvo::app
