// The cases of `tarvo replay`, read from JSON into the record buffers they describe.
#include "app/replay/replay.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <set>
#include <span>

#include "app/book/book.h"
#include "app/book/tables.h"
#include "app/show/quote_value.h"
#include "host/record_view.h"

namespace tarvo::app {

namespace {

using host::RecordView;
using host::StoredDate;

// The fields a case may give, by record, from the one list of the records' layout.
const auto kMsp = record_fields("msp");
const auto kCmp = record_fields("cmp");
const auto kCpr = record_fields("cpr");
const auto kTnm = record_fields("tnm");

// Carries a refusal from any depth of the parsing up to parse_cases, which turns it into a
// failure. It does not derive from std::exception, so it needs its own handler there.
struct BadInput {
  std::string what;
};

// Being noreturn, it can end a function that returns a value, as in parse_real, without a return
// after it.
[[noreturn]] void bad(const std::string& where, const std::string& what) {
  throw BadInput{where + ": " + what};
}

std::string key_text(const std::string& k) {
  return quote_value(k);
}

// A key as part of a path ("settings.NAME"): itself, or its head and an ellipsis.
std::string key_path(const std::string& k) {
  // A head shorter than the key means value_head cut it, and only then is the ellipsis added.
  const std::string_view head = value_head(k);
  return head.size() < k.size() ? std::string(head) + "\u2026" : k;
}

// Integers are accepted too and converted to double. The three texts stand for values JSON has no
// number for and must match exactly: "NaN" or "+inf" is refused.
double parse_real(const Json& v, const std::string& where) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
    bad(where, "a real must be a number or \"nan\", \"inf\", \"-inf\", not " + quote_value(s));
  }
  bad(where, std::string("a real must be a number, not ") + v.type_name());
}

// The JSON library keeps non-negative integers as unsigned and negative ones as signed, so each is
// range-checked in its own type before it is narrowed. 2147483647 passes and 2147483648 is
// refused; 5.0 is a real to the parser, so it is refused as not an integer.
std::int32_t parse_long(const Json& v, const std::string& where) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      const auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(INT32_MAX)) return static_cast<std::int32_t>(u);
    } else {
      const auto i = v.get<std::int64_t>();
      if (i >= INT32_MIN && i <= INT32_MAX) return static_cast<std::int32_t>(i);
    }
    bad(where, "out of the signed 32-bit range");
  }
  bad(where, std::string("must be an integer, not ") + v.type_name());
}

// A text must name a real day, but the raw form is not checked against the calendar: [31, 2, 2024]
// is stored as given. That lets a case hold dates that the text form cannot express.
StoredDate parse_date(const Json& v, const std::string& where) {
  if (v.is_null()) return {};
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    if (auto d = parse_iso_date(s)) return *d;
    bad(where, "date " + quote_value(s) + " does not parse as YYYY-MM-DD naming a real day");
  }
  if (v.is_array()) {
    if (v.size() != 3) bad(where, "a raw date must be [day, month, year]");
    const char* names[] = {"day", "month", "year"};
    // The largest values the uint8_t and uint16_t casts below can hold.
    const std::int64_t max[] = {255, 255, 65535};
    std::int64_t parts[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
      const Json& e = v[i];
      if (!e.is_number_integer() || (!e.is_number_unsigned() && e.get<std::int64_t>() < 0) ||
          e.get<std::int64_t>() > max[i]) {
        bad(where, std::string("raw date ") + names[i] + " must be an integer from 0 to " +
                       std::to_string(max[i]));
      }
      parts[i] = e.get<std::int64_t>();
    }
    return {static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
            static_cast<std::uint16_t>(parts[2])};
  }
  bad(where, std::string("a date must be \"YYYY-MM-DD\", null or [day, month, year], not ") +
                 v.type_name());
}

// Writes straight into buf through the view, touching only the fields named in obj; the others
// keep the zero bytes ReplayCase starts with. The field's kind, not the JSON type, decides how a
// value is read.
void parse_record(const Json& obj, std::span<const RecordField> fields, std::span<std::uint8_t> buf,
                  const std::string& where) {
  if (!obj.is_object()) bad(where, std::string("must be an object, not ") + obj.type_name());
  RecordView view(buf);
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const RecordField* f = nullptr;
    for (const RecordField& d : fields) {
      if (it.key() == d.name) f = &d;
    }
    const std::string at = where + "." + key_path(it.key());
    // Reported at the record rather than at the key's own path, since the message already quotes
    // the key.
    if (!f) bad(where, "unknown key " + key_text(it.key()));
    const Json& v = it.value();
    switch (f->kind) {
      case FieldKind::text:
        if (!v.is_string()) bad(at, std::string("must be a text, not ") + v.type_name());
        view.set(host::TextField{f->offset, f->width}, v.get_ref<const std::string&>());
        break;
      case FieldKind::real:
        view.set(host::RealField{f->offset}, parse_real(v, at));
        break;
      case FieldKind::long_:
        view.set(host::LongField{f->offset}, parse_long(v, at));
        break;
      case FieldKind::date:
        view.set(host::DateField{f->offset}, parse_date(v, at));
        break;
      case FieldKind::none:
        break;
    }
  }
}

// Keys may come in any order, as each fills only its own member, and a missing key leaves that
// member's default. The path gets ": " after the case and "." or an index below it, the same shape
// StrictJson builds.
ReplayCase parse_case(const Json& j, const std::string& where) {
  if (!j.is_object()) bad(where, std::string("a case must be an object, not ") + j.type_name());
  ReplayCase rc;
  for (auto it = j.begin(); it != j.end(); ++it) {
    const std::string& k = it.key();
    const Json& v = it.value();
    const std::string at = where + ": " + key_path(k);
    if (k == "name") {
      // A null name counts as no name, so replay_case leaves the key out of its result.
      if (v.is_null()) continue;
      if (!v.is_string()) bad(at, std::string("must be a text, not ") + v.type_name());
      rc.name = v.get<std::string>();
    } else if (k == "msp") {
      parse_record(v, kMsp, rc.msp, at);
    } else if (k == "cmp") {
      parse_record(v, kCmp, rc.cmp, at);
    } else if (k == "cpr") {
      parse_record(v, kCpr, rc.cpr, at);
    } else if (k == "tnm") {
      parse_record(v, kTnm, rc.tnm, at);
    } else if (k == "schedule") {
      if (!v.is_array()) bad(at, std::string("must be an array, not ") + v.type_name());
      for (std::size_t i = 0; i < v.size(); ++i) {
        const Json& e = v[i];
        const std::string ea = at + "[" + std::to_string(i) + "]";
        if (!e.is_object()) bad(ea, std::string("must be an object, not ") + e.type_name());
        // A fresh entry for each element: keys left out mean an empty Prestamo and zero amounts.
        ReplayCase::Entry entry;
        for (auto f = e.begin(); f != e.end(); ++f) {
          const std::string fa = ea + "." + key_path(f.key());
          if (f.key() == "Prestamo") {
            if (!f.value().is_string()) {
              bad(fa, std::string("must be a text, not ") + f.value().type_name());
            }
            entry.prestamo = f.value().get<std::string>();
          } else if (f.key() == "Capital") {
            entry.capital = parse_real(f.value(), fa);
          } else if (f.key() == "Cuota") {
            entry.cuota = parse_real(f.value(), fa);
          } else {
            bad(ea, "unknown key " + key_text(f.key()));
          }
        }
        rc.schedule.push_back(std::move(entry));
      }
    } else if (k == "balance") {
      if (v.is_array()) {
        for (std::size_t i = 0; i < v.size(); ++i) {
          rc.balance.push_back(parse_real(v[i], at + "[" + std::to_string(i) + "]"));
        }
      } else {
        // A lone real is the same as a list of one: replay_case repeats it for every query.
        rc.balance.push_back(parse_real(v, at));
      }
    } else if (k == "settings") {
      if (!v.is_object()) bad(at, std::string("must be an object, not ") + v.type_name());
      for (auto s = v.begin(); s != v.end(); ++s) {
        if (!s.value().is_string()) {
          bad(at + "." + key_path(s.key()),
              std::string("a setting's value must be a text, not ") + s.value().type_name());
        }
        rc.settings.emplace_back(s.key(), s.value().get<std::string>());
      }
    } else {
      bad(where, "unknown key " + key_text(k));
    }
  }
  return rc;
}

// What the JSON parser itself lets through but a case must not hold: an object with a key
// twice (the parser keeps one value and drops the other without a word) and a text with a
// NUL character, which no record field can hold (the CSV importer refuses it too). Checked
// while parsing, with the path of each value kept as the case parser names it
// ("case 2: msp.Monto", "case: schedule[0].Prestamo").
class StrictJson {
 public:
  // Called by the parser at each step. A refusal leaves by throwing BadInput through the parser;
  // the return value is always true, so no value is filtered out. frames_ mirrors the containers
  // open at that moment.
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    using E = Json::parse_event_t;
    switch (event) {
      case E::object_start:
      case E::array_start:
        // Must come before the push: the new container is an element of the one around it, and
        // that one's count has to move.
        element_starts();
        frames_.push_back({event == E::array_start, 0, {}, {}});
        break;
      case E::object_end:
      case E::array_end:
        frames_.pop_back();
        break;
      case E::key: {
        Frame& f = frames_.back();
        f.key = parsed.get<std::string>();
        if (f.key.find('\0') != std::string::npos) {
          // The last frame is left out of the path because its key is already the refused one; the
          // path then names the object that holds it.
          bad(path(frames_.size() - 1), "key " + quote_text(f.key) + " holds a NUL character");
        }
        // The set belongs to one object, so the same key may appear again in another, such as the
        // next schedule entry.
        if (!f.keys.insert(f.key).second) {
          bad(path(frames_.size() - 1), "key " + quote_text(f.key) + " given twice");
        }
        break;
      }
      case E::value:
        element_starts();
        if (parsed.is_string() &&
            parsed.get_ref<const std::string&>().find('\0') != std::string::npos) {
          // Here every frame counts, so the path reaches the text itself.
          bad(path(frames_.size()), "a text must not hold a NUL character (\\u0000)");
        }
        break;
    }
    return true;
  }

 private:
  // One open object or array. operator() fills it by position, so the order of the members
  // matters.
  struct Frame {
    bool array;
    std::size_t count;  // arrays: elements begun so far
    std::string key;    // objects: the current key
    std::set<std::string> keys;
  };

  void element_starts() {
    // Objects need no count, as their current key tells the position; with no frame open, the
    // value is the whole document.
    if (!frames_.empty() && frames_.back().array) ++frames_.back().count;
  }

  // The path of the value inside the first n frames.
  std::string path(std::size_t n) const {
    // Example: a NUL in the second case's first schedule entry has four frames: an array with
    // count 2, key schedule, an array with count 1, key Prestamo. The result is "case 2:
    // schedule[0].Prestamo".
    if (n == 0) return "case";
    std::string out = frames_[0].array ? "case " + std::to_string(frames_[0].count) : "case";
    for (std::size_t i = frames_[0].array ? 1 : 0; i < n; ++i) {
      const Frame& f = frames_[i];
      if (f.array) {
        // count already includes the current element, so the index from zero is one less. Cases
        // are numbered from one and use count as it is.
        out += "[" + std::to_string(f.count - 1) + "]";
      } else {
        // The first key after the case is set off by ": ", deeper ones by a dot.
        out += (i == (frames_[0].array ? 1u : 0u) ? ": " : ".") + f.key;
      }
    }
    return out;
  }

  std::vector<Frame> frames_;
};

std::string strip_exception_prefix(const std::string& what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 2: ...; last read: '...'"
  std::string s = what;
  if (!s.empty() && s[0] == '[') {
    const std::size_t close = s.find("] ");
    if (close != std::string::npos) s = s.substr(close + 2);
  }
  // The parser quotes the token it read last, which may be as long as the input.
  const std::string_view mark = "; last read: '";
  const std::size_t at = s.find(mark);
  if (at != std::string::npos) {
    std::string_view token = std::string_view(s).substr(at + mark.size());
    // Only the parser's own closing quote is dropped; quotes inside the token stay. quote_value
    // then puts its own around it.
    if (!token.empty() && token.back() == '\'') token.remove_suffix(1);
    s = s.substr(0, at) + "; last read: " + quote_value(token);
  }
  return s;
}

}  // namespace

// Since it is noexcept, an exception that got past the handlers would end the process. The first
// refusal ends the parse, and no cases read before it are returned.
Result<ParsedCases> parse_cases(std::string_view json_text) noexcept {
  try {
    Json doc;
    try {
      // StrictJson starts with no frames for each parse. Its BadInput is not a parse_error, so it
      // passes the inner handler and reaches the outer one with its path intact.
      doc = Json::parse(json_text.begin(), json_text.end(), StrictJson{});
    } catch (const Json::parse_error& e) {
      return bad_input("JSON does not parse: " + strip_exception_prefix(e.what()));
    }
    ParsedCases out;
    if (doc.is_array()) {
      out.array = true;
      for (std::size_t i = 0; i < doc.size(); ++i) {
        // Numbered from one, to agree with the paths StrictJson gives for the same case.
        out.cases.push_back(parse_case(doc[i], "case " + std::to_string(i + 1)));
      }
    } else {
      out.cases.push_back(parse_case(doc, "case"));
    }
    return out;
  } catch (const BadInput& b) {
    return bad_input(b.what);
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, which bad_alloc derives from and
    // which would otherwise take it.
    return bad_input("out of memory");
  } catch (const std::exception& e) {
    // Takes the JSON library's errors other than syntax errors, such as a number too large for a
    // double.
    return bad_input(strip_exception_prefix(e.what()));
  }
}

}  // namespace tarvo::app
