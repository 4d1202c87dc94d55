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
// and amounts through format_money() first.
#pragma once

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/show/output.h"

namespace tarvo::app {

enum class Align { text, count, money };

struct TableColumn {
  std::string label;
  Align align = Align::text;
};

// The number of terminal columns s takes, as {fmt} pads it.
std::size_t display_width(std::string_view s);

class Table {
 public:
  explicit Table(std::vector<TableColumn> columns);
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
  void render(std::string& line, const std::vector<std::string_view>& cells) const;
  void spill();

  std::vector<TableColumn> columns_;
  std::vector<Width> widths_;
  std::string held_;            // rows: cells ended by NUL, rows by LF (cells hold neither)
  std::FILE* spool_ = nullptr;  // the rows beyond what is held in memory
  bool spool_failed_ = false;
  std::size_t rows_ = 0;
};

}  // namespace tarvo::app
