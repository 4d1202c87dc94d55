// A table for a person: a header of labels, then the rows, each column as wide as its widest
// cell, two spaces between columns so that two cells never touch.
//
//   employee  loan     concept        amount
//   E-01      PR-0001  C100          1100.00
//   José      PR-0002  C100    1000000000.01
//
// Texts are left-aligned and padded by their display width as {fmt} measures it (a character
// of a multi-byte UTF-8 sequence is one column, a wide East Asian character two), so a name
// with accents keeps the columns straight. Counts are right-aligned; money is aligned on its
// decimal point (a cell without one, such as "nan", ends where the points are).
//
// The widths are known only once every row is in, so the rows are held until write(): in
// memory while they are few, then in a temporary file, so a table of millions of rows does
// not grow the process. Cells are shown as they are given: pass texts through printable()
// and amounts through format_money() first; a money column's cells are then shown in the
// table's MoneyStyle (money.h: the book's decimal mark and thousands separator).
//
// A listing (below) is a list command's rows in the form asked for, JSON, CSV or this table,
// each written from one list of columns, so that the three forms name and hold the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/result.h"
#include "app/show/csv_style.h"
#include "app/show/output.h"

namespace tarvo::app {

enum class Align { text, count, money };

struct TableColumn {
  std::string label;
  Align align = Align::text;
  std::size_t width = 0;  // at least this wide, as a listing has always been laid out
};

// The number of terminal columns s takes, as {fmt} pads it.
std::size_t display_width(std::string_view s);

class Table {
 public:
  explicit Table(std::vector<TableColumn> columns, MoneyStyle money = {});
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // One row: one cell per column.
  void add(const std::vector<std::string>& cells);

  // Rows made ready apart from the table, on any thread (the table is only read): each row's
  // cells measured into widths, one per column, widening what they hold, and appended to held
  // in the form the table keeps. add_held() then takes them as add() would have.
  struct Width {
    std::size_t label = 0;
    std::size_t whole = 0;  // the cell, or a money cell's part before its decimal point
    std::size_t point = 0;  // a money cell's decimal point and what follows it
  };
  void prepare(const std::vector<std::string>& cells, std::span<Width> widths,
               std::string& held) const;
  void add_held(std::string_view held, std::span<const Width> widths, std::size_t rows);
  std::size_t columns() const { return columns_.size(); }
  std::size_t rows() const { return rows_; }
  // Writes the header and the rows held; false when the temporary file failed (errno says
  // why). The table is empty again afterwards.
  bool write(Output& out);

 private:
  void reset_widths();
  std::size_t width(std::size_t col) const;  // the column's width: its label's or its cells'
  void measure(std::size_t col, std::string_view cell, Width& w) const;
  // The cell as the table holds it: a money cell in the table's style.
  std::string_view styled(std::size_t col, std::string_view cell, std::string& buf) const;
  std::size_t point_of(std::string_view cell) const;
  void render(std::string& line, const std::vector<std::string_view>& cells) const;
  void spill();

  std::vector<TableColumn> columns_;
  MoneyStyle money_;
  std::vector<Width> widths_;
  std::string held_;            // rows: cells ended by NUL, rows by LF (cells hold neither)
  std::FILE* spool_ = nullptr;  // the rows beyond what is held in memory
  bool spool_failed_ = false;
  std::size_t rows_ = 0;
};

// The failure of a table whose rows could not be held in a temporary file (errno says why).
Failure table_failure();

// One value of a listing's row, and what each form makes of it:
//
//   value          JSON         CSV                    table
//   none           null         (empty)                the column's none, e.g. "-"
//   text "José"    "José"       csv_field("José")      printable("José")
//   count 12       12           12                     12
//   real 0.125     0.125        0.125                  format_money(): 0.13
//
// shown, when given, is what a person reads in the table instead (a time in words, "(book)"
// for the book's own settings); the machine forms carry the value.
struct Cell {
  enum class Kind { none, text, count, real };
  Kind kind = Kind::none;
  std::string text;
  std::int64_t count = 0;
  double real = 0;
  std::optional<std::string> shown;

  Cell() = default;
  Cell(std::string t) : kind(Kind::text), text(std::move(t)) {}
  Cell(std::string_view t) : Cell(std::string(t)) {}
  Cell(const char* t) : Cell(std::string(t)) {}
  Cell(std::int64_t n) : kind(Kind::count), count(n) {}
  Cell(double v) : kind(Kind::real), real(v) {}
  template <class T>
  Cell(const std::optional<T>& v) : Cell(v ? Cell(*v) : Cell()) {}
  // The same value, shown to a person as words.
  Cell shown_as(std::string words) && {
    shown = std::move(words);
    return std::move(*this);
  }
};

// In which forms a column is written: the CSV of a table that imports into another book keeps
// that table's columns, and the table for a person may add what only a person needs.
enum Forms : unsigned {
  in_table = 1,
  in_csv = 2,
  in_json = 4,
  in_machine = in_csv | in_json,
  everywhere = in_table | in_csv | in_json,
};

// One column of a listing: its label (the table's header, the CSV's header, the JSON's key),
// its alignment in the table, and its value in a row.
template <class Row>
struct ListColumn {
  TableColumn head;
  std::function<Cell(const Row&)> value;
  unsigned forms = everywhere;
  std::string none = "";  // what the table shows for no value
};

// The rows of a listing in one form, through one writer: CSV and the JSON array are written as
// the rows come (the CSV's header first), the table once every row is in (finish()), so that
// a listing of millions of rows does not grow the process. The JSON is the bytes that
// dump_json(array, 2) gives, written a row at a time, or, inside a document of the command's
// own (json_inside()), the bytes of that document's dump. CSV is written
// in the style given (csv_style.h), a comma, a point and UTF-8 unless the command writes it in
// the book's locale; a row the style's encoding cannot hold stops the CSV there (refusal()).
class ListingForm {
 public:
  struct Head {
    TableColumn column;
    unsigned forms;
    std::string none;
  };
  ListingForm(Output& out, Format f, std::vector<Head> heads, CsvStyle csv = {});
  void add(std::span<const Cell> cells);  // one per head, in their order
  Format format() const { return f_; }
  std::size_t rows() const { return rows_; }
  // The JSON form's rows held, for a listing that writes them inside an object of its own
  // (and then does not call finish()): keep_json() before the first row, json() after the last.
  void keep_json() { keep_json_ = true; }
  Json& json() { return json_; }
  // The JSON array written as the value of the last member of doc, whose value is
  // kRowsHere: what comes before it is written with the first row (or by finish()), and
  // json_tail() then gives what follows the array, from the whole document (the same
  // members, kRowsHere in its place, then those after it). Before the first row.
  static inline const Json kRowsHere = "\x01rows\x01";
  void json_inside(const Json& doc);
  std::string json_tail(const Json& doc) const;
  // The table: its header and rows; JSON: the end of the array (and of the line, unless it is
  // inside a document). False when the table's temporary file failed (errno says why).
  bool finish();
  // Why the CSV stopped: its encoding unknown, or a row it cannot hold; nullopt: it did not.
  const std::optional<Failure>& refusal() const { return refusal_; }

 private:
  static std::vector<TableColumn> table_columns(const std::vector<Head>& heads);
  void write_csv(const std::string& line);
  void write_json_row(const Json& row);

  Output& out_;
  Format f_;
  std::vector<Head> heads_;
  Table table_;
  Json json_ = Json::array();
  bool keep_json_ = false;
  std::string json_head_;        // what comes before the array
  std::size_t json_indent_ = 0;  // the spaces before the array's member, and its end
  bool json_inside_ = false;
  std::vector<std::string> texts_;  // a row's cells as the table shows them
  std::string line_;
  std::size_t rows_ = 0;
  CsvStyle csv_;
  std::optional<CsvEncoder> encoder_;
  std::optional<Failure> refusal_;
};

template <class Row>
class Listing : public ListingForm {
 public:
  Listing(Output& out, Format f, std::vector<ListColumn<Row>> columns, CsvStyle csv = {})
      : ListingForm(out, f, heads(columns), std::move(csv)), columns_(std::move(columns)) {}
  void add(const Row& row) {
    cells_.clear();
    for (const ListColumn<Row>& c : columns_) cells_.push_back(c.value(row));
    ListingForm::add(cells_);
  }

 private:
  static std::vector<Head> heads(const std::vector<ListColumn<Row>>& columns) {
    std::vector<Head> h;
    for (const ListColumn<Row>& c : columns) h.push_back({c.head, c.forms, c.none});
    return h;
  }
  std::vector<ListColumn<Row>> columns_;
  std::vector<Cell> cells_;
};

}  // namespace tarvo::app
