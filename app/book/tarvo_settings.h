// tarvo's own book settings, written once: the rules of the plug-in never read them, tarvo
// does. Each is a row of the settings table for the whole book (scope empty), named tarvo.*.
// A value is one of the words listed (compared exactly), or any text where none are listed.
// A book without the row reads the setting's default.
//
//   tarvo.ledger  principal    a close lowers each charged loan's balance by the principal of
//                              the entry charged and moves amortizado on to the next entry
//                 installment  the same, the balance lowered by the installment posted
//                 external     a close posts nothing: the office brings its ledger in
//   tarvo.demo    S            the book was made by `tarvo demo`, which may replace it
//   tarvo.warn_interest_days, tarvo.warn_amount_times, tarvo.warn_amount_more
//                 a number     the thresholds of a run's warnings of amounts that look wrong
//                              (app/run/amount_warnings.h)
//   tarvo.decimal_mark, tarvo.thousands, tarvo.csv_delimiter, tarvo.encoding, tarvo.date_order
//                              the office's locale, as its CSV files are written
//                              (app/book/book_locale.h)
//
// A setting of numbers takes a number written in digits with at most one point (2, 10.00);
// where the book holds anything else, tarvo reads the default.
//
//   tarvo_setting_finding("tarvo.ledger", "external")  nullopt
//   tarvo_setting_finding("tarvo.ledger", "Principal") kind "setting-value-unknown"
//   tarvo_setting_finding("tarvo.leger", "principal")  kind "setting-name-unknown"
//   tarvo_setting_finding("tarvo.warn_amount_more", "10,00") kind "setting-value-unknown"
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/book/book_check.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct TarvoSetting {
  std::string_view name;
  std::span<const std::string_view> values;  // the words it takes; empty: any text
  std::string_view fallback;                 // read when the book has no row of it
  std::string_view meaning;                  // for a person, in a sentence
  std::string_view unknown;                  // what a value it does not take does
  bool number = false;                       // takes a number in digits, not words
};

namespace tarvo_settings {
inline constexpr std::string_view kLedgerRules[] = {"principal", "installment", "external"};
inline constexpr std::string_view kYes[] = {"S"};
// The office's locale (book_locale.h).
inline constexpr std::string_view kDecimalMarks[] = {"point", "comma"};
inline constexpr std::string_view kThousands[] = {"none", "point", "comma", "space", "apostrophe"};
inline constexpr std::string_view kDelimiters[] = {"comma", "semicolon", "tab"};
inline constexpr std::string_view kDateOrders[] = {"iso", "dmy", "mdy"};
}  // namespace tarvo_settings

inline constexpr TarvoSetting kTarvoSettings[] = {
    {"tarvo.ledger", tarvo_settings::kLedgerRules, "external",
     "What a close posts to the loan ledger: principal, installment or external",
     "a close refuses to post the ledger until the value is one of these"},
    {"tarvo.demo", tarvo_settings::kYes, "", "made by tarvo demo, which may replace this book",
     "the book is not taken for a demo's: tarvo demo never replaces it"},
    {"tarvo.warn_interest_days",
     {},
     "2",
     "A run warns of interest reckoned over more than this many times the period's days",
     "a run warns by the default, 2",
     true},
    {"tarvo.warn_amount_times",
     {},
     "3",
     "A run warns of a concept's amount at least this many times the closed period's",
     "a run warns by the default, 3",
     true},
    {"tarvo.warn_amount_more",
     {},
     "10.00",
     "A run warns of a concept's amount that is also at least this much more than the closed "
     "period's",
     "a run warns by the default, 10.00",
     true},
    {"tarvo.decimal_mark", tarvo_settings::kDecimalMarks, "point",
     "The mark between units and cents in the office's CSV files: point or comma",
     "import reads and export writes a decimal point"},
    {"tarvo.thousands", tarvo_settings::kThousands, "none",
     "Between groups of three digits in the office's CSV files: none, point, comma, space or "
     "apostrophe",
     "import reads no thousands separator"},
    {"tarvo.csv_delimiter", tarvo_settings::kDelimiters, "comma",
     "Between the fields of the office's CSV files: comma, semicolon or tab",
     "import finds the delimiter from the header line, export writes a comma"},
    {"tarvo.encoding",
     {},
     "utf-8",
     "The encoding of the office's CSV files: utf-8, latin1, cp1252 or any that iconv knows",
     "import and export refuse a name iconv does not know"},
    {"tarvo.date_order", tarvo_settings::kDateOrders, "iso",
     "How the office's CSV files write a date: iso (2026-01-31), dmy (31.01.2026) or mdy "
     "(01/31/2026)",
     "import reads ISO dates only"},
};

// The setting of that name, or nullptr when tarvo has none.
const TarvoSetting* find_tarvo_setting(std::string_view name);

// The value the book holds for tarvo's setting `name` (one of kTarvoSettings), or its
// fallback when it holds none. Throws DbError.
std::string tarvo_setting(Db& db, std::string_view name);
// The same for a setting of numbers: the fallback's number when the value is not one.
double tarvo_setting_number(Db& db, std::string_view name);

// The finding of a tarvo.* setting: a name tarvo does not read, or a value it does not take;
// nullopt when both are known. `scope` is the row's ("" for the whole book): tarvo reads its
// settings for the whole book only, so a row of an employee's scope is read by nothing.
std::optional<Finding> tarvo_setting_finding(std::string_view scope, std::string_view name,
                                             std::string_view value);

}  // namespace tarvo::app
