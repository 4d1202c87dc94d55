// A horizontal bar chart as inline SVG, for a printed page: one bar per label, the labels on
// the vertical axis, the amounts on the horizontal axis with a scale of round steps
// (1, 2, 2.5 or 5 times a power of ten) and its grid, and each bar labelled with its amount
// as the caller wrote it (to the cent). Axis titles name what each axis shows.
//
//   C100 |████████████████████████ 6342.50
//   C101 |██ 464.00
//        +-----+-----+-----+-----+
//        0   2000  4000  6000  8000
//                 Amount
//
// A bar of an amount that is not finite or not above 0 has no length; its label still says
// what it is. Every text goes through html_text() (app/show/html_text.h).
#pragma once

#include <string>
#include <vector>

namespace tarvo::app {

struct Bar {
  std::string label;  // as the book holds it
  double value = 0;   // where the bar ends
  std::string shown;  // the amount written beside it: "6342.50"
};

struct BarChartText {
  std::string title;       // the chart's accessible title
  std::string label_axis;  // "Concept"
  std::string value_axis;  // "Amount"
};

// The <svg> element; empty for no bars.
std::string bar_chart_svg(const std::vector<Bar>& bars, const BarChartText& text);

}  // namespace tarvo::app
