// GLO:TAB_N of this host: one concept table for the whole process, with one row buffer.
// Appending copies the row buffer as the new last row; the plug-in appends a call's rows
// under lock() and unlock(), the table's one mutex, which take(), size() and clear() also
// hold. The host reads the rows out with take(), which hands over the rows appended since the
// last take().
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/tab_n.h"

namespace tarvo::host::standin {

struct ConceptRow {
  std::array<std::uint8_t, tab_n::kSize> bytes{};
  std::string concept_code() const;  // TAB_N:Concepto as stored
  double amount() const;             // TAB_N:Valor
};

class ConceptTable;
extern constinit ConceptTable the_concept_table;  // instance(): the one table of the process

class ConceptTable {
 public:
  // Inline and constant-initialized: the plug-in's append reaches it with no guard to test.
  static ConceptTable& instance() { return the_concept_table; }
  constexpr ConceptTable() = default;

  std::span<std::uint8_t> row_buffer() { return row_; }
  void lock() { mu_.lock(); }
  void unlock() { mu_.unlock(); }
  void append_locked() { rows_.push_back(ConceptRow{row_}); }       // the caller holds lock()
  ConceptRow& append_locked_row() { return rows_.emplace_back(); }  // a new last row, to fill

  std::vector<ConceptRow> take();
  std::size_t size() const;
  void clear();  // rows and row buffer

 private:
  mutable std::mutex mu_;
  std::array<std::uint8_t, tab_n::kSize> row_{};
  std::vector<ConceptRow> rows_;
};

}  // namespace tarvo::host::standin
