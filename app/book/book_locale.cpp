/*
 * Turns the five locale settings of a book into the styles that readers and writers of files use,
 * and parses dates written day first or month first. book_locale() reads the settings words, and
 * book_csv_style() and book_money_style() are cut from its result, so a new word has to be
 * understood there. The date functions take only text and an order, and date_order_hint() tries
 * parse_ordered_date() in both orders to word its message.
 */
#include "app/book/book_locale.h"

#include <cstdio>

#include "app/book/book.h"
#include "app/book/tarvo_settings.h"

namespace tarvo::app {

namespace {

// The value the book holds for a tarvo setting, or nullopt where it holds no row of it.
std::optional<std::string> held(Db& db, std::string_view name) {
  Stmt q(db.get(), "SELECT value FROM settings WHERE scope = '' AND name = ?1");
  q.bind(1, name);
  if (!q.step()) return std::nullopt;
  return std::string(q.text(0));
}

std::string thousands_of(std::string_view word) {
  if (word == "point") return ".";
  if (word == "comma") return ",";
  if (word == "space") return " ";
  if (word == "apostrophe") return "'";
  return {};
}

// An unknown word gives 0, the same as a book without the row.
char delimiter_of(std::string_view word) {
  if (word == "comma") return ',';
  if (word == "semicolon") return ';';
  if (word == "tab") return '\t';
  return 0;
}

// Compared letter for letter: another spelling, such as "Utf-8", is passed on as an encoding name.
bool is_utf8(std::string_view e) {
  return e.empty() || e == "utf-8" || e == "UTF-8" || e == "utf8" || e == "UTF8";
}

// One or two digits, or (for the year) four.
std::optional<int> number_part(std::string_view s, std::size_t min, std::size_t max) {
  // The length is checked first, so an empty part fails, and with at most four digits v cannot
  // overflow.
  if (s.size() < min || s.size() > max) return std::nullopt;
  int v = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

const LocaleRow* find_locale(std::string_view name) {
  for (const LocaleRow& l : kLocales) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

std::string locale_names() {
  std::string s;
  for (const LocaleRow& l : kLocales) s += (s.empty() ? "" : ", ") + std::string(l.name);
  return s;
}

// Opens no transaction itself: the five rows are one unit only inside a transaction of the caller.
// A row already there gets the new value but keeps its description.
void write_locale(Db& db, const LocaleRow& l) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"tarvo.decimal_mark", l.decimal_mark},
      {"tarvo.thousands", l.thousands},
      {"tarvo.csv_delimiter", l.csv_delimiter},
      {"tarvo.encoding", l.encoding},
      {"tarvo.date_order", l.date_order}};
  Stmt q(db.get(),
         "INSERT INTO settings (scope, name, value, description) VALUES ('', ?1, ?2, ?3) "
         "ON CONFLICT (scope, name) DO UPDATE SET value = excluded.value");
  for (const auto& [name, value] : rows) {
    q.reset();
    q.bind(1, name);
    q.bind(2, value);
    // Dereferenced without a test, so each name in rows must be one find_tarvo_setting() knows.
    q.bind(3, find_tarvo_setting(name)->meaning);
    q.step();
  }
}

BookLocale book_locale(Db& db) {
  BookLocale l;
  l.decimal_comma = tarvo_setting(db, "tarvo.decimal_mark") == "comma";
  l.thousands = thousands_of(tarvo_setting(db, "tarvo.thousands"));
  // Read through held() so that a missing row leaves the delimiter at 0.
  if (const std::optional<std::string> d = held(db, "tarvo.csv_delimiter")) {
    l.delimiter = delimiter_of(*d);
  }
  const std::string e = tarvo_setting(db, "tarvo.encoding");
  if (!is_utf8(e)) l.encoding = e;
  const std::string order = tarvo_setting(db, "tarvo.date_order");
  l.date_order = order == "dmy" ? DateOrder::dmy : order == "mdy" ? DateOrder::mdy : DateOrder::iso;
  return l;
}

CsvStyle book_csv_style(Db& db) {
  const BookLocale l = book_locale(db);
  // A writer has no header line to find the delimiter from, so 0 becomes a comma here.
  return {l.delimiter ? l.delimiter : ',', l.decimal_comma, l.encoding};
}

MoneyStyle book_money_style(Db& db) {
  BookLocale l = book_locale(db);
  return {l.decimal_comma, std::move(l.thousands)};
}

std::optional<host::StoredDate> parse_ordered_date(std::string_view s, DateOrder order) {
  if (order == DateOrder::iso) return std::nullopt;
  const std::size_t a = s.find_first_of("./-");
  if (a == std::string_view::npos) return std::nullopt;
  const char sep = s[a];
  // The first separator found must occur exactly twice: 31.01.2026 splits at 2 and 5, while
  // 31.01/2026 has no second point and is refused.
  const std::size_t b = s.find(sep, a + 1);
  if (b == std::string_view::npos || s.find(sep, b + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::optional<int> first = number_part(s.substr(0, a), 1, 2);
  const std::optional<int> second = number_part(s.substr(a + 1, b - a - 1), 1, 2);
  const std::optional<int> year = number_part(s.substr(b + 1), 4, 4);
  if (!first || !second || !year) return std::nullopt;
  // With mdy, 01/31/2026 gives first 1 and second 31, so day 31 and month 1, rebuilt as
  // 2026-01-31; whether that day exists is left to parse_iso_date().
  const int day = order == DateOrder::dmy ? *first : *second;
  const int month = order == DateOrder::dmy ? *second : *first;
  char iso[40];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", *year, month, day);
  return parse_iso_date(iso);
}

std::string date_order_hint(std::string_view s, DateOrder order) {
  const std::size_t a = s.find_first_of("./-");
  const std::size_t b = a == std::string_view::npos ? a : s.find(s[a], a + 1);
  // A third separator needs no test of its own: it falls into the year part, which then is not
  // four digits.
  if (b == std::string_view::npos || !number_part(s.substr(0, a), 1, 2) ||
      !number_part(s.substr(a + 1, b - a - 1), 1, 2) || !number_part(s.substr(b + 1), 4, 4)) {
    return {};
  }
  const std::string sep(1, s[a]);
  const std::string dmy = "day" + sep + "month" + sep + "year";
  const std::string mdy = "month" + sep + "day" + sep + "year";
  // 31.01.2026 reads only as dmy, 03.04.2026 reads both ways, and 31.31.2026 reads neither way.
  const bool as_dmy = parse_ordered_date(s, DateOrder::dmy).has_value();
  const bool as_mdy = parse_ordered_date(s, DateOrder::mdy).has_value();
  const std::string quoted = "\"" + std::string(s) + "\"";
  if (!as_dmy && !as_mdy) return quoted + " names no real day, as " + dmy + " or as " + mdy;
  std::string hint = quoted + " looks like ";
  if (as_dmy && as_mdy) {
    hint += dmy + " or " + mdy + ", which tarvo.date_order dmy or mdy reads";
  } else {
    hint +=
        (as_dmy ? dmy : mdy) + ", which tarvo.date_order " + (as_dmy ? "dmy" : "mdy") + " reads";
  }
  if (order != DateOrder::iso)
    hint += std::string(" (the book's is ") + (order == DateOrder::dmy ? "dmy" : "mdy") + ")";
  return hint;
}

}  // namespace tarvo::app
