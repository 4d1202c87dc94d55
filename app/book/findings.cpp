// The pieces every finding of `tarvo check` is written with (app/book/findings.h).
#include "app/book/findings.h"

#include "app/show/output.h"

namespace tarvo::app::findings {

// Takes and returns SQL text, not a value. The cast to BLOB makes length() count bytes: an
// accented letter can count as 2.
std::string bytes_of(const std::string& text) {
  return "length(CAST(rtrim(" + text + ", ' ') AS BLOB))";
}
// Trims again after the cut, which can expose a blank: "AB CD" cut to 3 bytes gives "AB".
std::string cut_to(const std::string& text, const std::string& n) {
  return "rtrim(CAST(substr(CAST(rtrim(" + text + ", ' ') AS BLOB), 1, " + n + ") AS TEXT), ' ')";
}
// The result points into the caller's text.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
std::string q(std::string_view s) {
  return quote_text(s);
}
void add(std::vector<Finding>& out, std::string kind, std::string table, std::string key,
         std::string problem, std::string effect) {
  out.push_back(
      {std::move(kind), std::move(table), std::move(key), std::move(problem), std::move(effect)});
}

}  // namespace tarvo::app::findings
