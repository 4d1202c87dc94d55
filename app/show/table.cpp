/*
 * Writes rows of cells as an aligned table, as CSV or as JSON. Table needs two passes, because a
 * column's width is known only after the last row: adding rows widens widths_ and stores the cells
 * in held_, which spills to a temporary file, and write() then reads everything back in order and
 * pads it. ListingForm takes the same cells for every format and picks the columns by each head's
 * forms bits. Its table rows wait for finish(), CSV rows go out as they come, and JSON rows either
 * stream or are collected in json_.
 */
#include "app/show/table.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "app/show/money.h"
#include "app/show/printable.h"

namespace tarvo::app {

namespace {

constexpr std::size_t kHeldBytes = 1 << 20;  // rows kept in memory before the spool is used
constexpr const char* kGap = "  ";

}  // namespace

std::size_t display_width(std::string_view s) {
  // {fmt} pads to a width by its own measure of the text; padding to s.size() (never less
  // than the display width) adds exactly s.size() - width spaces, so the measure is that of
  // the padding that write() uses.
  const std::size_t padded = fmt::formatted_size("{:<{}}", s, s.size());
  // For "é", 2 bytes and 1 column wide, padding to 2 adds one space and gives 3 bytes: 2 * 2 - 3 =
  // 1.
  return 2 * s.size() - padded;
}

Table::Table(std::vector<TableColumn> columns, MoneyStyle money)
    : columns_(std::move(columns)), money_(std::move(money)), widths_(columns_.size()) {
  reset_widths();
}

// A money cell's split at its decimal mark: the whole part, then the mark and the cents.
std::size_t Table::point_of(std::string_view cell) const {
  // The last mark counts: 1,234.50 splits into 1,234 and .50. A cell without a mark is all whole
  // part.
  const std::size_t p = cell.rfind(money_.decimal_comma ? ',' : '.');
  return p == std::string_view::npos ? cell.size() : p;
}

// The result may point into buf, so it holds only until buf changes; callers copy it before
// styling the next cell. Measuring comes after styling, because point_of() looks for the styled
// mark.
std::string_view Table::styled(std::size_t col, std::string_view cell, std::string& buf) const {
  if (money_.plain() || columns_[col].align != Align::money) return cell;
  buf = styled_money(cell, money_);
  return buf;
}

void Table::reset_widths() {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    widths_[i] = {std::max(display_width(columns_[i].label), columns_[i].width), 0, 0};
  }
}

std::size_t Table::width(std::size_t col) const {
  const Width& w = widths_[col];
  // The widest whole part and the widest cents may come from different cells: 1234.5 and 1.25 need
  // 4 + 3 = 7 columns, more than either alone.
  return std::max(w.label, w.whole + w.point);
}

Table::~Table() {
  if (spool_) std::fclose(spool_);
}

void Table::measure(std::size_t col, std::string_view cell, Width& w) const {
  if (columns_[col].align == Align::money) {
    const std::size_t p = point_of(cell);
    w.whole = std::max(w.whole, display_width(cell.substr(0, p)));
    w.point = std::max(w.point, display_width(cell.substr(p)));
  } else {
    w.whole = std::max(w.whole, display_width(cell));
  }
}

// Missing cells are stored as empty and surplus ones ignored. Each cell ends in NUL and each row
// in a newline, so no cell may contain either byte; ListingForm's text cells pass through
// printable(), which escapes both.
void Table::add(const std::vector<std::string>& cells) {
  std::string buf;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell =
        styled(i, i < cells.size() ? std::string_view(cells[i]) : "", buf);
    measure(i, cell, widths_[i]);
    held_ += cell;
    held_ += '\0';
  }
  held_ += '\n';
  ++rows_;
  if (held_.size() >= kHeldBytes) spill();
}

// Does the work of add() into the caller's buffers and leaves the table unchanged; add_held()
// merges the result. widths needs an entry for every column.
void Table::prepare(const std::vector<std::string>& cells, std::span<Width> widths,
                    std::string& held) const {
  std::string buf;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell =
        styled(i, i < cells.size() ? std::string_view(cells[i]) : "", buf);
    measure(i, cell, widths[i]);
    held += cell;
    held += '\0';
  }
  held += '\n';
}

// Taking the maxima gives the same widths as adding the rows one by one. Rows appear in the order
// of these calls, and held must consist of whole rows as prepare() writes them.
void Table::add_held(std::string_view held, std::span<const Width> widths, std::size_t rows) {
  for (std::size_t i = 0; i < columns_.size() && i < widths.size(); ++i) {
    widths_[i].whole = std::max(widths_[i].whole, widths[i].whole);
    widths_[i].point = std::max(widths_[i].point, widths[i].point);
  }
  held_ += held;
  rows_ += rows;
  if (held_.size() >= kHeldBytes) spill();
}

void Table::spill() {
  // A failed write may have left part of a row in the spool, so nothing is appended after it.
  if (spool_failed_) return;
  if (!spool_) spool_ = std::tmpfile();
  if (!spool_ || std::fwrite(held_.data(), 1, held_.size(), spool_) != held_.size()) {
    // Keep the rows in memory rather than lose them; write() reports the failure.
    spool_failed_ = true;
    return;
  }
  held_.clear();
}

// Expects one cell per column and widths that already cover every row.
void Table::render(std::string& line, const std::vector<std::string_view>& cells) const {
  line.clear();
  auto out = std::back_inserter(line);
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string_view cell = cells[i];
    const Width& w = widths_[i];
    if (i > 0) line += kGap;
    const bool last = i + 1 == columns_.size();
    switch (columns_[i].align) {
      case Align::text:
        if (last) {
          line += cell;
        } else {
          fmt::format_to(out, "{:<{}}", cell, width(i));
        }
        break;
      case Align::count:
        fmt::format_to(out, "{:>{}}", cell, width(i));
        break;
      case Align::money: {
        const std::size_t p = point_of(cell);
        // Any extra width from a long label goes to the left, so the decimal marks line up: with a
        // width of 10 and cents of 3, the whole part fills 7.
        fmt::format_to(out, "{:>{}}", cell.substr(0, p), width(i) - w.point);
        if (last) {
          line += cell.substr(p);
        } else {
          fmt::format_to(out, "{:<{}}", cell.substr(p), w.point);
        }
        break;
      }
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
}

// Call it once all rows are added. It empties the table and resets the widths. False concerns only
// the temporary file; a failed write to out shows in out.failed().
bool Table::write(Output& out) {
  std::string line;
  // The header: a money column's label ends where its cents end.
  {
    line.clear();
    auto it = std::back_inserter(line);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) line += kGap;
      if (columns_[i].align == Align::text) {
        fmt::format_to(it, "{:<{}}", columns_[i].label, width(i));
      } else {
        fmt::format_to(it, "{:>{}}", columns_[i].label, width(i));
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    out.write(line);
  }
  std::vector<std::string_view> cells;
  cells.reserve(columns_.size());
  bool ok = !spool_failed_;
  auto emit = [&](std::string_view block) -> std::size_t {
    // Renders every whole row of block; returns the bytes used.
    std::size_t used = 0;
    for (;;) {
      const std::size_t end = block.find('\n', used);
      // The rest is a row cut off by the end of the chunk; it stays in buf until the next chunk
      // completes it.
      if (end == std::string_view::npos) return used;
      cells.clear();
      std::size_t start = used;
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        const std::size_t nul = block.find('\0', start);
        // These views point into block, so the row is rendered before the caller erases the bytes.
        cells.push_back(block.substr(start, nul - start));
        start = nul + 1;
      }
      render(line, cells);
      out.write(line);
      used = end + 1;
    }
  };
  if (spool_) {
    if (std::fflush(spool_) != 0 || std::fseek(spool_, 0, SEEK_SET) != 0) ok = false;
    std::string buf;
    char chunk[1 << 16];
    std::size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, spool_)) > 0) {
      buf.append(chunk, n);
      buf.erase(0, emit(buf));
    }
    if (std::ferror(spool_)) ok = false;
    std::fclose(spool_);
    spool_ = nullptr;
  }
  // Rows in memory were added after those in the spool.
  emit(held_);
  held_.clear();
  rows_ = 0;
  spool_failed_ = false;
  reset_widths();
  if (!ok && errno == 0) errno = EIO;
  return ok;
}

// Takes its reason from errno, so call it directly after write() returned false.
Failure table_failure() {
  return failure(std::string("cannot hold the table's rows in a temporary file: ") +
                 std::strerror(errno));
}

namespace {

std::string table_text(const Cell& c, const std::string& none) {
  // shown replaces the value in the table only; CSV and JSON still write the value itself.
  if (c.shown) return printable(*c.shown);
  switch (c.kind) {
    case Cell::Kind::none:
      return none;
    case Cell::Kind::text:
      return printable(c.text);
    case Cell::Kind::count:
      return std::to_string(c.count);
    case Cell::Kind::real:
      return format_money(c.real);
  }
  return none;
}

std::string csv_text(const Cell& c, const CsvStyle& style) {
  switch (c.kind) {
    case Cell::Kind::none:
      return {};
    case Cell::Kind::text:
      // Only texts get the formula guard: the text -5 gains an apostrophe, the number -5 does not.
      return csv_field(c.text, style.delimiter);
    case Cell::Kind::count:
      return std::to_string(c.count);
    case Cell::Kind::real:
      return csv_real(c.real, style);
  }
  return {};
}

Json json_value(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::none:
      return Json(nullptr);
    case Cell::Kind::text:
      return Json(c.text);
    case Cell::Kind::count:
      return Json(c.count);
    case Cell::Kind::real:
      return real_json(c.real);
  }
  return Json(nullptr);
}

}  // namespace

std::vector<TableColumn> ListingForm::table_columns(const std::vector<Head>& heads) {
  std::vector<TableColumn> columns;
  for (const Head& h : heads) {
    // The same test as in add(), so that texts_ and the table's columns stay in step.
    if (h.forms & in_table) columns.push_back(h.column);
  }
  return columns;
}

// table_ is built from heads_, as the parameter has been moved from, so heads_ must be declared
// before it. The money style is read here; setting it on out later does not change this table.
ListingForm::ListingForm(Output& out, Format f, std::vector<Head> heads, CsvStyle csv)
    : out_(out),
      f_(f),
      heads_(std::move(heads)),
      table_(table_columns(heads_), out.money_style()),
      csv_(std::move(csv)) {
  if (f_ != Format::csv) return;
  Result<CsvEncoder> enc = CsvEncoder::open(csv_.encoding);
  if (!enc) {
    // Leaves encoder_ empty; write_csv() checks refusal_ before it uses the encoder.
    refusal_ = enc.failure();
    return;
  }
  encoder_.emplace(std::move(*enc));
  line_.clear();
  for (const Head& h : heads_) {
    if (!(h.forms & in_csv)) continue;
    if (!line_.empty()) line_ += csv_.delimiter;
    line_ += h.column.label;
  }
  write_csv(line_ + "\n");
}

void ListingForm::write_csv(const std::string& line) {
  if (refusal_) return;
  // add() counts the row before writing it, so zero means the header. The first refusal is kept
  // and stops all later CSV output.
  const std::string where = rows_ ? "CSV row " + std::to_string(rows_) : "the CSV header";
  if (Result<void> w = encoder_->write(out_, line, where); !w) refusal_ = w.failure();
}

// Cells match heads_ by position before any filtering, so pass one for every head, even those this
// format leaves out.
void ListingForm::add(std::span<const Cell> cells) {
  ++rows_;
  const unsigned form = f_ == Format::table ? in_table : f_ == Format::csv ? in_csv : in_json;
  if (f_ == Format::json) {
    Json row = Json::object();
    for (std::size_t i = 0; i < heads_.size() && i < cells.size(); ++i) {
      if (heads_[i].forms & form) row[heads_[i].column.label] = json_value(cells[i]);
    }
    if (keep_json_) {
      json_.push_back(std::move(row));
    } else {
      write_json_row(row);
    }
    return;
  }
  texts_.clear();
  line_.clear();
  bool first = true;
  for (std::size_t i = 0; i < heads_.size() && i < cells.size(); ++i) {
    if (!(heads_[i].forms & form)) continue;
    if (f_ == Format::table) {
      texts_.push_back(table_text(cells[i], heads_[i].none));
    } else {
      // Testing line_ for emptiness would lose a delimiter after an empty first cell: nothing and
      // 3 must give ",3".
      if (!first) line_ += csv_.delimiter;
      line_ += csv_text(cells[i], csv_);
    }
    first = false;
  }
  if (f_ == Format::table) {
    table_.add(texts_);
  } else {
    write_csv(line_ + "\n");
  }
}

// A row as dump_json(array, 2) writes it among the array's elements: each of its lines
// indented two spaces past the array's own (the texts in it hold no line break: JSON escapes
// them).
void ListingForm::write_json_row(const Json& row) {
  // The line break after a row is left to the next row or to finish(), since only then is it known
  // whether a comma follows.
  line_ = rows_ == 1 ? json_head_ + "[\n" : ",\n";
  const std::string indent(json_indent_ + 2, ' ');
  const std::string text = dump_json(row, 2);
  line_ += indent;
  for (const char c : text) {
    line_ += c;
    if (c == '\n') line_ += indent;
  }
  out_.write(line_);
}

// Call before the first row, which writes json_head_. doc holds kRowsHere where the array belongs:
// for {"rows": kRowsHere} the head ends after "rows": and the indent is 2, so rows start at column
// 4 and the closing bracket at 2.
void ListingForm::json_inside(const Json& doc) {
  const std::string text = dump_json(doc, 2);
  const std::string here = dump_json(kRowsHere, -1);
  const std::size_t at = text.rfind(here);
  json_head_ = text.substr(0, at);
  const std::size_t line = json_head_.rfind('\n') + 1;  // 0 when there is none
  json_indent_ = json_head_.find_first_not_of(' ', line) - line;
  json_inside_ = true;
}

// Cuts by length, so the part of doc before the placeholder must dump to as many bytes as it did
// in json_inside(); what follows may differ. Write it after finish(), which then leaves out the
// last line break.
std::string ListingForm::json_tail(const Json& doc) const {
  return dump_json(doc, 2).substr(json_head_.size() + dump_json(kRowsHere, -1).size()) + "\n";
}

bool ListingForm::finish() {
  if (f_ == Format::table) return table_.write(out_);
  if (f_ == Format::json && keep_json_) {
    out_.write(dump_json(json_, 2) + "\n");
  } else if (f_ == Format::json) {
    const std::string end = json_inside_ ? "" : "\n";
    // Without rows the head has not been written yet, so it goes out here with an empty array.
    out_.write(rows_ ? "\n" + std::string(json_indent_, ' ') + "]" + end : json_head_ + "[]" + end);
  }
  return true;
}

}  // namespace tarvo::app
