#include "app/report/bar_chart.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/show/html_text.h"
#include "app/show/printable.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// The drawing is laid out in SVG units of one CSS pixel at 12px text; the page scales it to
// its width. A character of that text is taken as at most 7.5 units wide.
constexpr double kWidth = 720;
constexpr double kCharWidth = 7.5;
constexpr double kBand = 30;  // one bar's band
constexpr double kBarHeight = 18;
constexpr double kTop = 12;
constexpr double kAxisTitle = 22;  // room for the rotated title of the label axis

double text_width(const std::string& s) {
  return kCharWidth * static_cast<double>(display_width(printable(s)));
}

struct Scale {
  double step = 1, max = 1;
  int decimals = 0;
};

// Round steps from 0 past the largest value, about `steps` of them.
Scale scale_for(double largest, int steps) {
  Scale s;
  if (!(largest > 0) || !std::isfinite(largest)) return s;
  const double raw = largest / steps;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / mag;
  const double nice = norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 2.5 ? 2.5 : norm <= 5 ? 5 : 10;
  s.step = nice * mag;
  s.max = std::ceil(largest / s.step - 1e-9) * s.step;
  if (s.max < largest) s.max += s.step;
  s.decimals = s.step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(s.step) - 1e-9));
  if (nice == 2.5 && s.step < 10) ++s.decimals;
  return s;
}

std::string num(double v) {
  return fmt::format("{:.1f}", v);
}

}  // namespace

std::string bar_chart_svg(const std::vector<Bar>& bars, const BarChartText& text) {
  if (bars.empty()) return "";
  double label_w = text_width(text.label_axis) / 2;
  double value_w = 0, largest = 0;
  for (const Bar& b : bars) {
    label_w = std::max(label_w, text_width(b.label));
    value_w = std::max(value_w, text_width(b.shown));
    if (std::isfinite(b.value)) largest = std::max(largest, b.value);
  }
  // About five steps, fewer when their amounts would not fit between the grid lines.
  const double x0 = kAxisTitle + label_w + 12;
  Scale scale;
  std::string last_tick;
  double plot_w = 0;
  for (int steps = 5; steps >= 1; --steps) {
    scale = scale_for(largest, steps);
    last_tick = fmt::format("{:.{}f}", scale.max, scale.decimals);
    // The bar labels need room past the longest bar, the last tick label half its width.
    const double x1 = kWidth - std::max(value_w + 10, text_width(last_tick) / 2 + 4);
    plot_w = std::max(x1 - x0, 40.0);
    const double spacing = plot_w * scale.step / scale.max;
    if (spacing >= text_width(last_tick) + 12) break;
  }
  const double axis_y = kTop + kBand * static_cast<double>(bars.size());
  const double height = axis_y + 48;
  const auto x_of = [&](double v) {
    if (!std::isfinite(v) || v <= 0) return x0;
    return x0 + plot_w * std::min(v / scale.max, 1.0);
  };

  std::string s = "<svg class=\"chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                  num(kWidth) + " " + num(height) + "\" role=\"img\">";
  s += "<title>" + html_text(text.title) + "</title>";
  // The scale: grid lines and their amounts.
  s += "<g class=\"scale\">";
  const int steps = static_cast<int>(std::lround(scale.max / scale.step));
  for (int i = 0; i <= steps; ++i) {
    const double v = scale.step * i;
    const double x = x0 + plot_w * (v / scale.max);
    s += "<line class=\"grid\" x1=\"" + num(x) + "\" y1=\"" + num(kTop - 4) + "\" x2=\"" + num(x) +
         "\" y2=\"" + num(axis_y + 4) + "\"/>";
    s += "<text class=\"tick\" x=\"" + num(x) + "\" y=\"" + num(axis_y + 18) +
         "\" text-anchor=\"middle\">" + fmt::format("{:.{}f}", v, scale.decimals) + "</text>";
  }
  s += "</g>";
  // The bars, each with its label on the axis and its amount at its end.
  s += "<g class=\"bars\">";
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const Bar& b = bars[i];
    const double y = kTop + kBand * static_cast<double>(i);
    const double mid = y + kBand / 2;
    const double end = x_of(b.value);
    s += "<text class=\"bar-label\" x=\"" + num(x0 - 8) + "\" y=\"" + num(mid) +
         "\" text-anchor=\"end\" dominant-baseline=\"central\">" + html_text(b.label) + "</text>";
    s += "<rect class=\"bar\" x=\"" + num(x0) + "\" y=\"" + num(mid - kBarHeight / 2) +
         "\" width=\"" + num(end - x0) + "\" height=\"" + num(kBarHeight) + "\"/>";
    s += "<text class=\"bar-value\" x=\"" + num(end + 5) + "\" y=\"" + num(mid) +
         "\" dominant-baseline=\"central\">" + html_text(b.shown) + "</text>";
  }
  s += "</g>";
  // The axes and their titles.
  s += "<line class=\"axis\" x1=\"" + num(x0) + "\" y1=\"" + num(kTop - 4) + "\" x2=\"" + num(x0) +
       "\" y2=\"" + num(axis_y) + "\"/>";
  s += "<line class=\"axis\" x1=\"" + num(x0) + "\" y1=\"" + num(axis_y) + "\" x2=\"" +
       num(x0 + plot_w) + "\" y2=\"" + num(axis_y) + "\"/>";
  s += "<text class=\"axis-title\" x=\"" + num(x0 + plot_w / 2) + "\" y=\"" + num(axis_y + 40) +
       "\" text-anchor=\"middle\">" + html_text(text.value_axis) + "</text>";
  s += "<text class=\"axis-title\" transform=\"translate(14 " + num((kTop + axis_y) / 2) +
       ") rotate(-90)\" text-anchor=\"middle\">" + html_text(text.label_axis) + "</text>";
  s += "</svg>";
  return s;
}

}  // namespace tarvo::app
