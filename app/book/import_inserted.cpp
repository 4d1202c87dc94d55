// The rows an import inserts, recorded in the change log by their keys (inserted_rows.h): each
// of the table's columns as the row went in, from the row's values, the number it was given or
// the column's default.
#include <algorithm>
#include <string>

#include "app/book/importer.h"

namespace tarvo::app {

// The rows inserted go into the change log by their keys (those that --replace puts in place of
// a loan's rows stay with its session, with the rows removed): each of the table's columns, as
// the book declares them, taken from the row's values, the number given, or its default.
void Importer::prepare_inserted_rows() {
  log_ = options_.log;
  const LoggedTable t = logged_table(db_, table_.name);
  shape_.assign(t.columns.size(), kDefault);
  for (std::size_t c = 0; c < t.columns.size(); ++c) {
    for (std::size_t i = 0; i < cols_.size(); ++i) {
      if (cols_[i]->name == t.columns[c]) shape_[c] = static_cast<int>(i);
    }
    if (auto_seq_ && t.columns[c] == table_.rules.numbered) shape_[c] = kNumbered;
  }
  std::string where;
  for (std::size_t k = 0; k < t.key.size(); ++k) {
    const auto at = std::find(t.columns.begin(), t.columns.end(), t.key[k]);
    key_at_.push_back(static_cast<std::size_t>(at - t.columns.begin()));
    where += (k ? " AND " : "") + ident(t.key[k]) + " = ?" + std::to_string(k + 1);
  }
  row_.resize(t.columns.size());
  defaults_.resize(t.columns.size());
  default_text_.resize(t.columns.size());
  read_row_ = Stmt(db_.get(), "SELECT * FROM " + ident(t.name) + " WHERE " + where);
  log_->inserted().start(t.name, t.key, key_at_);
}

// Column c of the table as the row went in.
SqlValue Importer::shaped(std::size_t c) const {
  const int at = shape_[c];
  SqlValue v;
  if (at == kDefault) return defaults_[c];
  const Bound* b = at >= 0 ? &values_[static_cast<std::size_t>(at)] : nullptr;
  if (!b || (b->kind == Value::null &&
             cols_[static_cast<std::size_t>(at)]->name == table_.rules.numbered)) {
    v.kind = SqlKind::integer;
    v.whole = numbered_;
    return v;
  }
  switch (b->kind) {
    case Value::text:
      v.kind = SqlKind::text;
      v.text = b->text;
      break;
    case Value::real:
      v.kind = SqlKind::real;
      v.real = b->real;
      break;
    case Value::integer:
      v.kind = SqlKind::integer;
      v.whole = b->integer;
      break;
    case Value::null:
      break;
  }
  return v;
}

// The row just inserted into the change log, by its key. The columns the file leaves out hold
// their defaults, which the first row read back gives; should a value read back differ from
// the one bound (a column's type turning it into another), every row is read back instead.
void Importer::record_inserted() {
  for (std::size_t c = 0; c < shape_.size(); ++c) row_[c] = shaped(c);
  if (!read_first_ || read_every_) {
    read_row_.reset();
    for (std::size_t k = 0; k < key_at_.size(); ++k) {
      app::bind_value(read_row_, static_cast<int>(k + 1), row_[key_at_[k]]);
    }
    if (!read_row_.step()) throw DbError(SQLITE_INTERNAL, "an inserted row is not in the book");
    for (std::size_t c = 0; c < shape_.size(); ++c) {
      const SqlValue held = column_value(read_row_, static_cast<int>(c));
      if (shape_[c] == kDefault && !read_first_) {
        default_text_[c].assign(held.text);
        defaults_[c] = held;
        defaults_[c].text = default_text_[c];
        row_[c] = defaults_[c];
      }
      read_every_ = read_every_ || !same_value(row_[c], held);
    }
    read_first_ = true;
    if (read_every_) {
      for (std::size_t c = 0; c < shape_.size(); ++c) {
        row_[c] = column_value(read_row_, static_cast<int>(c));
      }
      log_->inserted().add(row_);
      read_row_.reset();
      return;
    }
    read_row_.reset();
  }
  log_->inserted().add(row_);
}

}  // namespace tarvo::app
