#include "app/show/money.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace tarvo::app {

namespace {

// 2^53: every whole number of cents below it is exact in binary64.
constexpr double kExactCents = 9007199254740992.0;

// Adds v to the partials exactly (Shewchuk's grow-expansion with zero elimination).
void grow(std::vector<double>& partials, double v) {
  std::size_t kept = 0;
  for (double p : partials) {
    if (std::fabs(v) < std::fabs(p)) std::swap(v, p);
    const double hi = v + p;
    const double lo = p - (hi - v);
    if (lo != 0) partials[kept++] = lo;
    v = hi;
  }
  partials.resize(kept);
  partials.push_back(v);
}

// The sign of an expansion of non-overlapping partials is the sign of its largest non-zero one.
int sign_of(const std::vector<double>& partials) {
  for (auto it = partials.rbegin(); it != partials.rend(); ++it) {
    if (*it > 0) return 1;
    if (*it < 0) return -1;
  }
  return 0;
}

}  // namespace

void ExactSum::add(double v) {
  if (!std::isfinite(v)) {
    special_ += v;
    has_special_ = true;
    return;
  }
  grow(partials_, v);
}

double ExactSum::value() const {
  if (has_special_) return special_;
  double s = 0;
  for (double p : partials_) s += p;
  return s;
}

int ExactSum::sign_less(double c) const {
  std::vector<double> p = partials_;
  grow(p, -c);
  return sign_of(p);
}

std::optional<std::int64_t> ExactSum::cents() const {
  if (has_special_) return std::nullopt;
  // The exact sum times 100, as partials: each product split into its binary64 value and the
  // rounding error of that product, which fma gives exactly.
  ExactSum hundred;
  for (double p : partials_) {
    const double hi = p * 100;
    if (!std::isfinite(hi)) return std::nullopt;
    hundred.add(hi);
    hundred.add(std::fma(p, 100, -hi));
  }
  const double approx = hundred.value();
  if (!(std::fabs(approx) < kExactCents / 2)) return std::nullopt;
  // The exact floor of the sum, from the nearest binary64 one step either way at most.
  double n = std::floor(approx);
  while (hundred.sign_less(n) < 0) n -= 1;
  while (hundred.sign_less(n + 1) >= 0) n += 1;
  // Then the fraction against one half, exactly; a half goes away from zero.
  const int half = hundred.sign_less(n + 0.5);
  if (half > 0 || (half == 0 && n >= 0)) n += 1;
  return static_cast<std::int64_t>(n);
}

std::string format_cents(std::int64_t cents) {
  const std::int64_t whole = std::llabs(cents) / 100, frac = std::llabs(cents) % 100;
  return fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", whole, frac);
}

std::string format_money(const ExactSum& sum) {
  if (const auto c = sum.cents()) return format_cents(*c);
  const double v = sum.value();
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return fmt::format("{:.2f}", v);
}

std::string format_money(double v) {
  ExactSum s;
  s.add(v);
  return format_money(s);
}

std::string styled_money(std::string_view shown, const MoneyStyle& style) {
  const std::size_t sign = !shown.empty() && shown[0] == '-' ? 1 : 0;
  const std::size_t point = shown.find('.');
  const std::string_view whole =
      shown.substr(sign, point == std::string_view::npos ? point : point - sign);
  const std::string_view cents = point == std::string_view::npos ? "" : shown.substr(point + 1);
  const auto digits = [](std::string_view d) {
    return d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (whole.empty() || !digits(whole) || !digits(cents)) return std::string(shown);
  const char mark = style.decimal_comma ? ',' : '.';
  // A separator that is the mark would make the amount another.
  const bool group = !style.thousands.empty() && style.thousands != std::string(1, mark);
  std::string out(shown.substr(0, sign));
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (group && i > 0 && (whole.size() - i) % 3 == 0) out += style.thousands;
    out += whole[i];
  }
  if (point != std::string_view::npos) {
    out += mark;
    out += cents;
  }
  return out;
}

}  // namespace tarvo::app
