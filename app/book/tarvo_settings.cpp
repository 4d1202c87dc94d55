/*
 * Finds tarvo's own settings in the table kTarvoSettings, reads their values from the book's
 * settings rows, and explains rows that tarvo would not use. Both readers go through
 * find_tarvo_setting, so a name missing from the table is an error even if the book has a row for
 * it. Reading a text setting does not check the value against its words; tarvo_setting_finding
 * does that for a row handed to it.
 */
#include "app/book/tarvo_settings.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// Digits with at most one point among them, as a person writes an amount or a count.
std::optional<double> number_of(std::string_view v) {
  // from_chars alone would also take "-5", "1e3" or "inf"; this test keeps them out. "2", "10.00"
  // and ".5" pass, "10,00" and "1.2.3" do not.
  if (v.empty() || v.find_first_not_of("0123456789.") != std::string_view::npos ||
      v.find('.') != v.rfind('.') || v == ".")
    return std::nullopt;
  double d = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  // Digits too many for a double set an error code here, so they count as no number.
  if (r.ec != std::errc{} || r.ptr != v.data() + v.size()) return std::nullopt;
  return d;
}

}  // namespace

const TarvoSetting* find_tarvo_setting(std::string_view name) {
  for (const TarvoSetting& s : kTarvoSettings) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

std::string tarvo_setting(Db& db, std::string_view name) {
  const TarvoSetting* s = find_tarvo_setting(name);
  if (!s) throw DbError(SQLITE_MISUSE, "tarvo has no setting " + std::string(name));
  Stmt q(db.get(), "SELECT value FROM settings WHERE scope = '' AND name = ?1");
  q.bind(1, name);
  // The fallback stands in only for a missing row.
  return q.step() ? std::string(q.text(0)) : std::string(s->fallback);
}

double tarvo_setting_number(Db& db, std::string_view name) {
  const std::optional<double> v = number_of(tarvo_setting(db, name));
  // The lookup cannot give nullptr here, since tarvo_setting has already thrown for an unknown
  // name. A stored "10,00" for tarvo.warn_amount_more gives its fallback, 10; a fallback that is
  // itself a word gives 0.
  return v ? *v : number_of(find_tarvo_setting(name)->fallback).value_or(0);
}

std::optional<Finding> tarvo_setting_finding(std::string_view scope, std::string_view name,
                                             std::string_view value) {
  const std::string key =
      (scope.empty() ? std::string("(book)") : std::string(scope)) + ", " + std::string(name);
  const TarvoSetting* s = find_tarvo_setting(name);
  if (!s) {
    std::string known;
    for (const TarvoSetting& t : kTarvoSettings) {
      known += (known.empty() ? "" : ", ") + quote_text(t.name);
    }
    return Finding{"setting-name-unknown", "settings", key,
                   "tarvo reads no setting of this name (its own are " + known + ")",
                   "none: the value is never read"};
  }
  if (!scope.empty()) {
    return Finding{"setting-name-unknown", "settings", key,
                   "tarvo reads its own settings for the whole book only, not an employee's",
                   "none: the value is never read, the book's is"};
  }
  // Must come before the test of the words: a setting of numbers lists none, and an empty list
  // would let any text through.
  if (s->number) {
    if (number_of(value)) return std::nullopt;
    return Finding{"setting-value-unknown", "settings", key,
                   "the value " + quote_value(value) +
                       " is not a number in digits with at most one point (such as " +
                       quote_text(s->fallback) + ")",
                   std::string(s->unknown)};
  }
  if (s->values.empty() || std::ranges::find(s->values, value) != s->values.end()) {
    return std::nullopt;
  }
  std::string words;
  for (const std::string_view w : s->values) words += (words.empty() ? "" : ", ") + quote_text(w);
  return Finding{"setting-value-unknown", "settings", key,
                 "the value " + quote_value(value) + " is not one tarvo takes (" + words + ")",
                 std::string(s->unknown)};
}

}  // namespace tarvo::app
