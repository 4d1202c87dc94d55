#include "app/replay/trace_json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tarvo::app {

namespace {

template <std::size_t N>
std::string text_of(const char (&s)[N]) {
  return std::string(s, ::strnlen(s, N));
}

}  // namespace

Json trace_json(const tarvo_trace& t) {
  Json out = Json::object();
#define TARVO_JSON_WHOLE_(c_name, Name) o[#Name] = t.c_name;
#define TARVO_JSON_REAL_(c_name, Name) o[#Name] = real_json(t.c_name);
#define TARVO_JSON_TEXT_(c_name, Name, chars, initial) o[#Name] = text_of(t.c_name);
  {
    Json& o = out["work"] = Json::object();
    TARVO_TRACE_WORK(TARVO_JSON_WHOLE_, TARVO_JSON_REAL_, TARVO_JSON_TEXT_)
  }
  {
    Json& o = out["locals"] = Json::object();
    TARVO_TRACE_LOCALS(TARVO_JSON_WHOLE_, TARVO_JSON_REAL_, TARVO_JSON_TEXT_)
  }
#undef TARVO_JSON_WHOLE_
#undef TARVO_JSON_REAL_
#undef TARVO_JSON_TEXT_
  return out;
}

namespace {

// A real as the JSON library writes one: the shortest digits that read back as the same
// binary64, with ".0" after a whole number (so that -0.0 stays a real and keeps its sign);
// real_json's texts for the values JSON has no number for.
void append_real(std::string& out, double v) {
  if (std::isnan(v) || std::isinf(v)) {
    out += std::isnan(v) ? "\"nan\"" : v > 0 ? "\"inf\"" : "\"-inf\"";
    return;
  }
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const std::string_view digits(buf, static_cast<std::size_t>(end - buf));
  out += digits;
  if (digits.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_whole(std::string& out, std::int32_t v) {
  char buf[16];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Printable ASCII other than the quote and the backslash stands for itself; any other text
// (escapes, UTF-8, bytes that are not UTF-8) is written by the JSON library.
void append_text(std::string& out, std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
      out += dump_json(Json(std::string(s)), -1);
      return;
    }
  }
  out += '"';
  out += s;
  out += '"';
}

}  // namespace

std::string trace_json_text(const tarvo_trace& t) {
  std::string out;
  out.reserve(640);
  char sep = '{';
  const auto key = [&out, &sep](std::string_view name) {
    out += sep;
    out += '"';
    out += name;
    out += "\":";
    sep = ',';
  };
#define TARVO_TEXT_WHOLE_(c_name, Name) key(#Name), append_whole(out, t.c_name);
#define TARVO_TEXT_REAL_(c_name, Name) key(#Name), append_real(out, t.c_name);
#define TARVO_TEXT_TEXT_(c_name, Name, chars, initial) \
  key(#Name), append_text(out, text_of(t.c_name));
  out += "{\"work\":";
  TARVO_TRACE_WORK(TARVO_TEXT_WHOLE_, TARVO_TEXT_REAL_, TARVO_TEXT_TEXT_)
  out += "},\"locals\":";
  sep = '{';
  TARVO_TRACE_LOCALS(TARVO_TEXT_WHOLE_, TARVO_TEXT_REAL_, TARVO_TEXT_TEXT_)
  out += "}}";
#undef TARVO_TEXT_WHOLE_
#undef TARVO_TEXT_REAL_
#undef TARVO_TEXT_TEXT_
  return out;
}

std::optional<std::string> setting_local_in(std::string_view trace_text, std::string_view name) {
  for (const SettingLocal& s : kSettingLocals) {
    if (s.name != name) continue;
    // A text field is written "Name":"...", its quotes and backslashes escaped; only the two
    // locals are texts, and neither can hold the other's key.
    // Searched from its name's first letter, which is rarer in the text than a quote.
    const std::string key = std::string(s.field) + "\":\"";
    std::size_t at = trace_text.find(key);
    while (at != std::string_view::npos && (at == 0 || trace_text[at - 1] != '"'))
      at = trace_text.find(key, at + 1);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t from = at + key.size();
    std::size_t end = from;
    while (end < trace_text.size() && trace_text[end] != '"')
      end += trace_text[end] == '\\' ? 2 : 1;
    if (end >= trace_text.size()) return std::nullopt;
    const std::string_view inside = trace_text.substr(from, end - from);
    if (inside.find('\\') == std::string_view::npos) return std::string(inside);
    const Json j = Json::parse(trace_text.substr(from - 1, end - from + 2), nullptr, false);
    if (!j.is_string()) return std::nullopt;
    return j.get<std::string>();
  }
  return std::nullopt;
}

}  // namespace tarvo::app
