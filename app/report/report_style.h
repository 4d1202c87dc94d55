// The style sheet of the printed period report (app/report/report_html.h), inline in the page. On
// screen a column of reading width; on paper A4 with page numbers at the foot, table headers
// repeated on every page, no row split across two pages, an employee's rows kept together
// where they fit, the sign-off and footer kept together, and the chart's colours printed as
// they are.
#pragma once

namespace tarvo::app {

inline constexpr const char* kReportStyle = R"css(
:root { color-scheme: light; }
* { box-sizing: border-box; }
body { font: 10.5pt/1.35 "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #111;
  background: #fff; max-width: 1000px; margin: 20px auto; padding: 0 16px; }
h1 { font-size: 17pt; margin: 0 0 2px; }
h2 { font-size: 13pt; margin: 22px 0 8px; padding-bottom: 2px; border-bottom: 1.5px solid #333;
  break-after: avoid; }
h3 { font-size: 11pt; margin: 14px 0 6px; break-after: avoid; }
p { margin: 4px 0 8px; }
.subtitle { color: #333; margin: 0 0 10px; }
dl.head { display: grid; grid-template-columns: max-content 1fr max-content 1fr; gap: 2px 18px;
  margin: 0; }
dl.head dt { font-weight: bold; }
dl.head dd { margin: 0; }
.code { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 0.92em;
  overflow-wrap: break-word; }
table { border-collapse: collapse; width: 100%; margin: 4px 0 10px; }
th, td { padding: 2px 8px; text-align: left; vertical-align: baseline;
  border-bottom: 1px solid #ccc; }
thead th { background: #e8e8e8; border-bottom: 1.5px solid #333; }
.amount, .count { text-align: right; font-variant-numeric: tabular-nums; white-space: nowrap; }
.totals-view { display: flex; flex-wrap: wrap; gap: 8px 28px; align-items: flex-start; }
table.totals { width: auto; min-width: 260px; }
tr.subtotal th, tr.subtotal td { font-weight: bold; background: #f4f4f4;
  border-bottom: 1.5px solid #333; }
tbody.grand-total th, tbody.grand-total td { font-weight: bold; border-top: 2px solid #111;
  border-bottom: 3px double #111; }
td.repeated { color: #777; }
td.reason { overflow-wrap: break-word; }
td.answer { white-space: nowrap; }
td.code { white-space: nowrap; }
.words { overflow-wrap: anywhere; }
td.message .plain { font-family: inherit; }
td.message { font-family: "DejaVu Sans Mono", "Liberation Mono", monospace; font-size: 0.88em;
  overflow-wrap: break-word; }
.none { color: #444; font-style: italic; }
.warning { border-left: 4px solid #b35900; background: #fff4e5; padding: 6px 10px; }
figure { margin: 4px 0 10px; break-inside: avoid; flex: 1 1 560px; }
figcaption { font-size: 9pt; color: #333; }
svg.chart { display: block; width: 100%; max-width: 720px; height: auto; }
svg.chart text { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif;
  font-size: 12px; fill: #111; }
svg.chart text.axis-title { font-weight: bold; }
svg.chart text.tick { fill: #333; font-size: 11px; }
svg.chart .grid { stroke: #d4d4d4; stroke-width: 1; }
svg.chart .axis { stroke: #222; stroke-width: 1.5; }
svg.chart .bar { fill: #2f6396; }
section.sign-off { break-inside: avoid; margin-top: 26px; }
table.sign-off { border-collapse: separate; border-spacing: 24px 0; margin-left: -24px;
  width: calc(100% + 48px); }
table.sign-off td { height: 40px; border-bottom: 1px solid #555; width: 33%; }
table.sign-off th { border: none; background: none; font-weight: normal; padding: 12px 0 0; }
table.sign-off td { padding: 0; }
div.closing { break-inside: avoid; }
.draft { border: 2px solid #a30000; color: #a30000; font-weight: bold; padding: 4px 10px;
  margin: 6px 0 10px; }
.revision { border-left: 4px solid #2f6396; background: #eef3f8; padding: 6px 10px;
  font-weight: bold; }
footer { margin-top: 22px; padding-top: 4px; border-top: 1px solid #888; font-size: 8.5pt;
  color: #333; }
thead { display: table-header-group; }
tr { break-inside: avoid; }
tbody.employee { break-inside: avoid; }
@page {
  size: A4;
  margin: 15mm 14mm 16mm 14mm;
  @bottom-right { content: "page " counter(page) " of " counter(pages); font-size: 8pt;
    font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; color: #333; }
}
@media print {
  body { max-width: none; margin: 0; padding: 0; font-size: 9.5pt; }
  dl.head { grid-template-columns: max-content 1fr; }
  .totals-view { display: block; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  h2 { margin-top: 16px; }
}
)css";

// Added to the style sheet of an open period's report: a mark that stands over every printed
// page (an element fixed in place is drawn on each page a browser prints), and the same words
// at the head of each page.
inline constexpr const char* kDraftStyle = R"css(
.draft-mark { position: fixed; top: 40%; left: 0; right: 0; text-align: center;
  font: bold 110pt/1 "DejaVu Sans", "Liberation Sans", Arial, sans-serif;
  color: rgba(163, 0, 0, 0.13); transform: rotate(-30deg); pointer-events: none; z-index: 1; }
@page {
  @top-center { content: "DRAFT: the period is open, not a posting"; font-size: 9pt;
    font-weight: bold; font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif;
    color: #a30000; }
}
)css";

}  // namespace tarvo::app
