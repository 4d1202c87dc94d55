/*
 * Decodes stored rows on demand, and drains, counts or empties the shared table under its mutex.
 */
#include "standin/concept_table.h"

namespace tarvo::host::standin {

std::string ConceptRow::concept_code() const {
  return std::string(ConstRecordView(bytes).get(tab_n::Concepto));
}

double ConceptRow::amount() const {
  return ConstRecordView(bytes).get(tab_n::Valor);
}

constinit ConceptTable the_concept_table;

std::vector<ConceptRow> ConceptTable::take() {
  std::lock_guard lock(mu_);
  std::vector<ConceptRow> out;
  // The swap leaves rows_ empty without copying a row.
  out.swap(rows_);
  return out;
}

std::size_t ConceptTable::size() const {
  std::lock_guard lock(mu_);
  return rows_.size();
}

void ConceptTable::clear() {
  std::lock_guard lock(mu_);
  rows_.clear();
  // Appends copy this buffer, so old bytes would reappear in later rows.
  row_.fill(0);
}

}  // namespace tarvo::host::standin
