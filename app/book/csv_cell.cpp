#include "app/book/csv_cell.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "app/book/book.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// A problem with the cell, named at its place in the file and by its column.
struct CellError {
  const Column& c;
  const Field& f;
  std::size_t col;
  CsvError operator()(const std::string& what) const {
    return CsvError{f.line, col, std::string(c.name) + ": " + what};
  }
};

// Blanks in a text cell: a field of blanks only is read by the host as empty, and blanks at
// the end of a value that rows are matched by would make it match no other row.
void check_blanks(const Column& c, std::string_view v, const CellRole& role, const CellError& err) {
  const bool blanks_only = !v.empty() && v.find_first_not_of(' ') == std::string::npos;
  if (c.type == ColumnType::text && blanks_only && (c.required || role.matched)) {
    if (c.required) throw err("only blanks, but a value is required");
    throw err("only blanks, which the host reads as empty: leave it empty");
  }
  if (c.type == ColumnType::text && !v.empty() && v.back() == ' ' && role.matched) {
    throw err("blanks at the end of " + quote_value(v) + ", which the host reads as " +
              quote_value(v.substr(0, v.find_last_not_of(' ') + 1)) +
              ": rows are matched by this column, so remove them");
  }
}

// An empty cell: the column's empty value (no date, a zero, an empty text, or NULL for a
// nullable text left unquoted), or a numbered column's number still to be given.
Bound empty_cell(const Column& c, const Field& f, const CellRole& role, const CellError& err) {
  if (c.required) throw err("empty, but a value is required");
  Bound b;
  switch (c.type) {
    case ColumnType::text:
      b.kind = c.nullable && !f.quoted ? Value::null : Value::text;
      break;
    case ColumnType::real:
      b.kind = Value::real;
      break;
    case ColumnType::integer:
      b.kind = Value::integer;
      break;
    case ColumnType::date:
      b.kind = Value::null;
      break;
  }
  if (role.numbered) b.kind = Value::null;  // numbered after the last
  return b;
}

Bound text_cell(const Column& c, std::string_view v, const CellError& err) {
  if (v.find('\0') != std::string::npos) throw err("text holds a NUL byte");
  if (v.size() > c.max_len) {
    const std::string_view head = value_head(v);
    throw err("text " + quote_text(head) + (head.size() < v.size() ? "\u2026" : "") + " is " +
              std::to_string(v.size()) + " bytes long, more than the field's " +
              std::to_string(c.max_len));
  }
  Bound b;
  b.kind = Value::text;
  b.text.assign(v);
  return b;
}

// One decimal separator, the point or (with --decimal-comma) the comma; a number with
// the other one holds a thousands separator or a decimal mark of the other kind, and
// reading either as the number would be a guess.
// The number without its thousands separators, where its digits before the decimal mark are
// grouped by three (the first group one to three digits) and none stand after the mark.
// A blank between thousands may be written as a no-break space, as spreadsheets do.
std::string ungrouped(const std::string& text, const CellRole& role, const CellError& err) {
  const std::string_view sep = role.thousands;
  std::string v = text;
  if (sep == " ") {
    for (const std::string_view nbsp : {"\u00A0", "\u202F"}) {
      for (std::size_t at; (at = v.find(nbsp)) != std::string::npos;)
        v.replace(at, nbsp.size(), " ");
    }
  }
  if (sep.empty() || v.find(sep) == std::string::npos) return v;
  const std::size_t sign = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
  const std::size_t mark = v.find(role.decimal_comma ? ',' : '.');
  const std::string whole = v.substr(sign, mark == std::string::npos ? mark : mark - sign);
  const std::string rest = mark == std::string::npos ? "" : v.substr(mark);
  std::string out = v.substr(0, sign);
  bool grouped = rest.find(sep) == std::string::npos;
  std::size_t at = 0;
  for (bool first = true; grouped; first = false) {
    const std::size_t end = std::min(whole.find(sep, at), whole.size());
    const std::string group = whole.substr(at, end - at);
    grouped = group.find_first_not_of("0123456789") == std::string::npos &&
              (first ? !group.empty() && group.size() <= 3 : group.size() == 3);
    out += group;
    if (end == whole.size()) break;
    at = end + sep.size();
  }
  if (!grouped) {
    const std::string s(sep);
    throw err("the thousands of " + quote_value(v) + " are not grouped by three (12" + s + "000" +
              (role.decimal_comma ? ",00" : ".00") + ", 1" + s + "234" + s + "567)");
  }
  return out + rest;
}

// Whether a real's text may hold a thousands separator (a no-break space for a blank).
bool may_be_grouped(std::string_view v, std::string_view sep) {
  if (sep.empty()) return false;
  if (v.find(sep) != std::string_view::npos) return true;
  return sep == " " &&
         (v.find("\u00A0") != std::string_view::npos || v.find("\u202F") != std::string_view::npos);
}

Bound real_cell(const Column& c, std::string_view v, const CellRole& role, const CellError& err) {
  const char decimal = role.decimal_comma ? ',' : '.';
  const char other = role.decimal_comma ? '.' : ',';
  // Read where it stands unless its separators must go first: most reals have none, and a
  // file of millions of them is not copied cell by cell.
  std::string changed;
  std::string_view number = v;
  if (may_be_grouped(v, role.thousands)) {
    changed = ungrouped(std::string(v), role, err);
    number = changed;
  }
  const char separators[] = {other, ' ', '\'', '\0'};
  if (const std::size_t at = number.find_first_of(separators); at != std::string::npos) {
    const char* what = number[at] == ','   ? "a comma"
                       : number[at] == '.' ? "a point"
                       : number[at] == ' ' ? "a blank"
                                           : "an apostrophe";
    throw err(std::string(what) + " in " + quote_value(v) +
              (role.decimal_comma
                   ? ": with --decimal-comma a number is written 1234,56, without "
                     "thousands separators"
                   : ": a number is written 1234.56, without thousands separators (a "
                     "decimal comma needs --decimal-comma)"));
  }
  if (decimal == ',' && number.find(',') != std::string_view::npos) {
    if (changed.empty()) changed.assign(number);
    for (char& ch : changed) {
      if (ch == ',') ch = '.';
    }
    number = changed;
  }
  double d = 0;
  const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size() || !std::isfinite(d)) {
    throw err("not a finite real: " + quote_value(v));
  }
  if (!(std::fabs(d) <= c.max_abs))
    throw err(format_real(d) + " is outside " + real_range(c.max_abs));
  Bound b;
  b.kind = Value::real;
  b.real = d;
  return b;
}

Bound integer_cell(const Column& c, std::string_view v, const CellError& err) {
  std::int64_t i = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), i);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
    throw err("not an integer: " + quote_value(v));
  }
  if (i < c.min || i > c.max) {
    throw err("integer " + std::string(v) + " is outside " + std::to_string(c.min) + " to " +
              std::to_string(c.max));
  }
  Bound b;
  b.kind = Value::integer;
  b.integer = i;
  return b;
}

}  // namespace

Bound parse_cell(const Column& c, const Field& f, std::size_t col, const CellRole& role) {
  // A text cell that tarvo's own CSV output marked as "not a formula" reads as it was.
  const std::string_view v =
      c.type == ColumnType::text ? csv_unguard(f.value) : std::string_view(f.value);
  const CellError err{c, f, col};
  check_blanks(c, v, role, err);
  if (v.empty()) return empty_cell(c, f, role, err);
  switch (c.type) {
    case ColumnType::text:
      return text_cell(c, v, err);
    case ColumnType::real:
      return real_cell(c, v, role, err);
    case ColumnType::integer:
      return integer_cell(c, v, err);
    case ColumnType::date: {
      Bound b;
      b.kind = Value::text;
      b.text.assign(v);
      if (parse_iso_date(v)) return b;
      if (const auto d = parse_ordered_date(v, role.date_order)) {
        b.text = format_iso_date(*d);
        return b;
      }
      const std::string hint = date_order_hint(v, role.date_order);
      if (!hint.empty()) throw err("not a date YYYY-MM-DD naming a real day: " + hint);
      throw err("not a date YYYY-MM-DD naming a real day: " + quote_value(v));
    }
  }
  return {};
}

}  // namespace tarvo::app
