// The office's locale, kept by the book as five of tarvo's settings (tarvo_settings.h):
//
//   tarvo.decimal_mark   point | comma            the mark between units and cents
//   tarvo.thousands      none | point | comma | space | apostrophe
//                                                 between groups of three digits
//   tarvo.csv_delimiter  comma | semicolon | tab  between the fields of a CSV file
//   tarvo.encoding       utf-8, latin1, cp1252, any name iconv knows
//   tarvo.date_order     iso | dmy | mdy          how a date is written: 2026-01-31,
//                                                 31.01.2026 or 01/31/2026
//
// `init --locale NAME` writes the five as a group, from one row of kLocales; `set` changes one.
// `import` reads a file of the book's shape with no flag; a flag given says otherwise and wins.
// `export`, and the CSV of the other commands that write one for a person, write the
// delimiter, decimal mark and encoding (app/show/csv_style.h), so that what is exported
// imports back as the same values; dates stay ISO, which every order reads.
// A book without the rows reads as it always did: points, no thousands separator, ISO dates,
// UTF-8, and the delimiter found from the header line.
//
// A number with a thousands separator is read only where its digits are grouped by three:
// with a decimal comma and thousands point, 12.000,00 is 12000 and 1.234.567,5 is 1234567.5,
// while 12.00,5 or 1.2345 are refused rather than guessed. A separator that is the decimal
// mark or the delimiter is never read as one. An ISO date is read in every order, since its
// four-digit year first cannot be taken for anything else: with dmy, 31.01.2026, 31/1/2026
// and 2026-01-31 are one day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/show/csv_style.h"
#include "app/show/money.h"
#include "host/record_view.h"

namespace tarvo::app {

enum class DateOrder { iso, dmy, mdy };

// A locale as `init --locale` writes it: the value of each setting.
struct LocaleRow {
  std::string_view name, decimal_mark, thousands, csv_delimiter, encoding, date_order;
};

inline constexpr LocaleRow kLocales[] = {
    {"en", "point", "comma", "comma", "utf-8", "iso"},
    {"us", "point", "comma", "comma", "utf-8", "mdy"},
    {"de", "comma", "point", "semicolon", "cp1252", "dmy"},
    {"fr", "comma", "space", "semicolon", "cp1252", "dmy"},
    {"es", "comma", "point", "semicolon", "cp1252", "dmy"},
    {"it", "comma", "point", "semicolon", "cp1252", "dmy"},
    {"pt", "comma", "point", "semicolon", "cp1252", "dmy"},
    {"nl", "comma", "point", "semicolon", "cp1252", "dmy"},
    {"ch", "point", "apostrophe", "semicolon", "cp1252", "dmy"},
};

// The locale of that name, or nullptr.
const LocaleRow* find_locale(std::string_view name);
// The names of kLocales, "en, us, de, ...", for a message.
std::string locale_names();
// Writes the locale's five settings into the book (for the whole book). Throws DbError.
void write_locale(Db& db, const LocaleRow& locale);

// The locale the book keeps, as import reads it.
struct BookLocale {
  bool decimal_comma = false;
  std::string thousands;  // the separator's UTF-8 text; empty: none
  char delimiter = 0;     // 0: the book holds none, the header line says
  std::string encoding;   // empty: UTF-8
  DateOrder date_order = DateOrder::iso;
};
// Throws DbError.
BookLocale book_locale(Db& db);
// How the CSV files tarvo writes for the office are written: the book's delimiter (a comma
// where it holds none), decimal mark and encoding. Throws DbError.
CsvStyle book_csv_style(Db& db);
// How a table shows money in the book's way: its decimal mark and thousands separator.
// Throws DbError.
MoneyStyle book_money_style(Db& db);

// A date written in `order` with '.', '/' or '-' between day, month and a four-digit year
// (31.01.2026, 1/31/2026), or nullopt when it is not one naming a real day.
std::optional<host::StoredDate> parse_ordered_date(std::string_view s, DateOrder order);

// Why a date that is neither ISO nor in `order` was refused, when it has the shape of one
// written in another order: which it looks like and the setting that reads it
// ("\"31.01.2026\" looks like day.month.year, which tarvo.date_order dmy reads"); empty when
// it has not the shape of a date at all.
std::string date_order_hint(std::string_view s, DateOrder order);

}  // namespace tarvo::app
