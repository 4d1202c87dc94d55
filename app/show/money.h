// Money shown to a person: to the cent, and totals whose cents are exact.
//
// An amount is a binary64 real, and most decimal amounts have no exact binary form: the row
// posted as 6558.86 holds 6558.8600000000005820766091346740722656250. A person is shown the
// amount rounded to the cent, exact halves away from zero as the plug-in's own rounding does,
// and the machine formats (CSV, JSON) carry the real itself.
//
// A total is the exact sum of the reals shown, rounded to the cent once. Adding reals one by
// one in binary64 rounds at every step, and a long column of amounts near 1e12 loses cents
// that way; ExactSum keeps the running sum as a short list of reals that do not overlap
// (Shewchuk's partials, as in Python's math.fsum), whose sum is the exact sum of everything
// added, and rounds that exact value:
//
//   0.005                                   -> 0.01   (0.005 is 0.005000000000000000104...)
//   0.125                                   -> 0.13   (an exact half cent: away from zero)
//   -0.125                                  -> -0.13
//   -0.004                                  -> 0.00   (no "-0.00")
//   0.1 + 0.2 (the real 0.30000000000000004) -> 0.30
//   1e12 added 10 times, then 0.01 10 times -> 10000000000000.10
//
// An amount whose cents do not fit 53 bits (about 9e13) is shown as its binary64 value to
// two decimals; a non-finite one as nan, inf or -inf.
//
// A table shows money in the book's way (MoneyStyle, from its locale, app/book/book_locale.h):
// its decimal mark, and its thousands separator between groups of three digits. The amount is
// rounded to the cent first and grouped afterwards, so a rounding that carries into a new group
// is grouped as the amount it became:
//
//   format_money            point, comma      comma, point      point, apostrophe
//   1234.56                 1,234.56          1.234,56          1'234.56
//   -1234567.89             -1,234,567.89     -1.234.567,89     -1'234'567.89
//   999.995 -> 1000.00      1,000.00          1.000,00          1'000.00
//   12.50                   12.50             12,50             12.50
//   nan                     nan               nan               nan
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::app {

// How a table shows money: the decimal mark and the thousands separator (its UTF-8 text,
// empty: none). The default is the point and no separator, as a book without a locale shows it.
struct MoneyStyle {
  bool decimal_comma = false;
  std::string thousands;
  bool plain() const { return !decimal_comma && thousands.empty(); }
};

class ExactSum {
 public:
  void add(double v);
  // The exact sum rounded to a whole number of cents, exact halves away from zero; nullopt
  // when something added was not finite or the cents do not fit 53 bits.
  std::optional<std::int64_t> cents() const;
  // The sum to the nearest binary64 (nan or an infinity when one was added).
  double value() const;

 private:
  // Sign (-1, 0, 1) of the exact sum less c.
  int sign_less(double c) const;

  std::vector<double> partials_;  // increasing magnitude, not overlapping
  double special_ = 0;            // the sum of the non-finite reals added
  bool has_special_ = false;
};

// The note under a table's totals.
inline constexpr const char* kTableNote =
    "amounts are shown to the cent; --format csv and --format json carry the exact posted values";

// A whole number of cents as a person reads it: "-1234.05", "0.00".
std::string format_cents(std::int64_t cents);
// The amount to the cent as described above: "6558.86", "0.01", "nan".
std::string format_money(double v);
// The total of an ExactSum likewise.
std::string format_money(const ExactSum& sum);
// An amount as format_money() shows it ("-1234567.89"), in the style ("-1.234.567,89"); any
// other text ("nan", "-", words) as it is.
std::string styled_money(std::string_view shown, const MoneyStyle& style);

}  // namespace tarvo::app
