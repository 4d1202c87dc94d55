// The rows of an imported file: each read, its cells checked by their columns, its references
// and order checked, then inserted (or, with --update, set or left as it is).
#include "app/book/importer.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

Importer::~Importer() {
  if (tracks_loans_) {
    seen_loan_.reset();
    sqlite3_exec(db_.get(), "DELETE FROM temp.import_loans", nullptr, nullptr, nullptr);
  }
  if (see_.get()) {
    see_.reset();
    sqlite3_exec(db_.get(), "DELETE FROM temp.import_seen", nullptr, nullptr, nullptr);
  }
  if (name_field_) {
    named_in_file_.reset();
    sqlite3_exec(db_.get(), "DELETE FROM temp.import_names", nullptr, nullptr, nullptr);
  }
}

std::size_t Importer::run(Source& text) {
  CsvReader reader(text, options_.delimiter);
  if (options_.decimal_comma && reader.delimiter() == ',') {
    throw CsvError{1, 0,
                   "with a decimal comma (--decimal-comma or the book's tarvo.decimal_mark) "
                   "the fields cannot be separated by commas: separate them by semicolons or "
                   "tabs (--delimiter)"};
  }
  // A separator that is the decimal mark or the delimiter cannot be one of thousands too.
  const std::string_view mark = options_.decimal_comma ? "," : ".";
  if (options_.thousands != mark && options_.thousands != std::string(1, reader.delimiter())) {
    thousands_ = options_.thousands;
  }
  std::vector<Field> fields, kept;
  std::size_t line = 0;
  if (!reader.next(fields, line)) throw CsvError{1, 0, "no header row"};
  header(fields, line);
  std::size_t rows = 0;
  for (;;) {
    try {
      if (!reader.next(fields, line)) break;
    } catch (CsvError& e) {
      bad(std::move(e));
      break;  // the text cannot be read past this point
    }
    try {
      row(fields, kept, line);
    } catch (CsvError& e) {
      bad(std::move(e));
    }
    ++rows;
  }
  if (!bad_.empty()) throw BadRows{std::move(bad_), more_bad_};
  return rows;
}

void Importer::bad(CsvError e) {
  if (bad_.size() < kBadRowsNamed) {
    bad_.push_back(std::move(e));
  } else {
    ++more_bad_;
  }
}

Bound Importer::parse(const Column& c, const Field& f, std::size_t col) const {
  return parse_cell(c, f, col,
                    {matched_by(table_, c), c.name == table_.rules.numbered, options_.decimal_comma,
                     thousands_, options_.date_order});
}

// The fields of the columns imported (the ignored ones left out); a problem is reported
// at the column's place in the file.
void Importer::row(const std::vector<Field>& all, std::vector<Field>& fields, std::size_t line) {
  if (all.size() != header_fields_) {
    throw CsvError{line, 0,
                   "expected " + std::to_string(header_fields_) + " fields, found " +
                       std::to_string(all.size())};
  }
  // A file without columns to skip hands its fields over as they are.
  const bool every_field = field_of_.size() == all.size();
  if (!every_field) {
    fields.clear();
    for (std::size_t i : field_of_) fields.push_back(all[i]);
  }
  try {
    checked_row(every_field ? all : fields, line);
  } catch (CsvError& e) {
    if (e.column > 0 && e.column <= field_of_.size()) e.column = field_of_[e.column - 1] + 1;
    throw;
  }
  if (name_field_) name_row(all, every_field ? all : fields, line);
}

void Importer::checked_row(const std::vector<Field>& fields, std::size_t line) {
  std::vector<Bound>& values = values_;  // kept from row to row, with the texts' room
  values.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) values[i] = parse(*cols_[i], fields[i], i + 1);
  check_references(fields, values);
  check_order(fields, values);
  if (options_.mode == ImportMode::replace) {
    clear_loan(values);
    if (closed_) closed_->before_replace(values, line);
  }
  if (options_.mode != ImportMode::insert) once_in_file(fields, values, line);
  if (options_.mode == ImportMode::update) {
    switch (existing(values)) {
      case Existing::same:
        ++counts_.unchanged;
        return;
      case Existing::different:
        if (closed_ && closed_->before_update(values, line)) ++counts_.reset;
        ++counts_.updated;
        update(values, line);
        return;
      case Existing::none:
        if (!missing_for_new_.empty()) {
          throw CsvError{line, 0,
                         "key " + quote_value(fields[key_pos_.front()].value) +
                             " is not in the book, and a new row needs the column " +
                             quote_text(missing_for_new_.front())};
        }
        if (key_->taken(values)) throw key_->duplicate(fields, line);
        ++counts_.inserted;
        break;
    }
  } else {
    if (key_->taken(values)) throw key_->duplicate(fields, line);
    ++counts_.inserted;
  }
  bind_row(fields, values, line);
  insert(fields, line);
}

void Importer::bind_value(Stmt& s, int p, const Bound& b) {
  switch (b.kind) {
    case Value::text:  // b stays as it is until the statement is stepped
      s.bind_view(p, std::string_view(b.text));
      break;
    case Value::real:
      s.bind(p, b.real);
      break;
    case Value::integer:
      s.bind(p, b.integer);
      break;
    case Value::null:
      s.bind_null(p);
      break;
  }
}

// Every reference names a row that exists (in the book, or earlier in the file).
void Importer::check_references(const std::vector<Field>& fields,
                                const std::vector<Bound>& values) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!refs_[i] || known_reference(i, values[i].text)) continue;
    Stmt& q = *refs_[i];
    q.reset();
    q.bind(1, values[i].text);
    const bool found = q.step();
    q.reset();
    if (!found) {
      throw CsvError{fields[i].line, i + 1,
                     std::string(cols_[i]->name) + ": no " + std::string(cols_[i]->ref_table) +
                         " row with " + std::string(cols_[i]->ref_column) + " " +
                         quote_value(values[i].text)};
    }
    std::vector<std::string>& found_here = found_[i];
    if (found_here.size() == kFoundKept) found_here.pop_back();
    found_here.insert(found_here.begin(), values[i].text);
  }
}

// Whether column i's value is one of those last found in the table it refers to (moved to
// the front when it is).
bool Importer::known_reference(std::size_t i, const std::string& value) {
  std::vector<std::string>& found_here = found_[i];
  for (std::size_t k = 0; k < found_here.size(); ++k) {
    if (found_here[k] != value) continue;
    if (k) std::swap(found_here[k], found_here[0]);
    return true;
  }
  return false;
}

// The table's column that must not be before another one of the row.
// With --update a file may name one of the two: the other is the row's in the book (a new row
// names both, they are required).
void Importer::check_order(const std::vector<Field>& fields, const std::vector<Bound>& values) {
  const TableRules& rules = table_.rules;
  if (rules.not_before.empty()) return;
  std::optional<std::size_t> first, last;
  for (std::size_t i = 0; i < cols_.size(); ++i) {
    if (cols_[i]->name == rules.after_of) first = i;
    if (cols_[i]->name == rules.not_before) last = i;
  }
  if (!first && !last) return;
  std::string from, to;
  if (first && last) {
    from = values[*first].text;
    to = values[*last].text;
  } else {
    stored_order_.reset();
    int p = 1;
    for (std::size_t k : key_pos_) bind_value(stored_order_, p++, values[k]);
    if (!stored_order_.step()) {
      stored_order_.reset();
      return;
    }
    from = first ? values[*first].text : std::string(stored_order_.text(0));
    to = last ? values[*last].text : std::string(stored_order_.text(1));
    stored_order_.reset();
  }
  if (to < from) {
    const std::size_t at = last ? *last : *first;
    throw CsvError{
        fields[at].line, at + 1,
        last ? std::string(rules.not_before) + ": is before " + std::string(rules.after_of)
             : std::string(rules.after_of) + ": is after " + std::string(rules.not_before) + " " +
                   to + " in the book"};
  }
}

// The row's values into the INSERT, and the number of a numbered column left empty.
void Importer::bind_row(const std::vector<Field>& fields, const std::vector<Bound>& values,
                        std::size_t line) {
  insert_.reset();
  int p = 1;
  std::string loan;
  std::size_t loan_index = 0;
  bool seq_missing = auto_seq_;
  std::size_t seq_index = 0;
  for (std::size_t i = 0; i < values.size(); ++i, ++p) {
    const Bound& b = values[i];
    if (cols_[i]->name == table_.rules.within) {
      loan = b.text;
      loan_index = i;
    }
    if (cols_[i]->name == table_.rules.numbered && b.kind == Value::null) {
      seq_missing = true;
      seq_index = static_cast<std::size_t>(p);
      continue;
    }
    bind_value(insert_, p, b);
  }
  const bool had_entries = tracks_loans_ && loan_had_entries(loan);
  if (seq_missing) {
    if (had_entries && !options_.append) {
      throw CsvError{fields[loan_index].line, loan_index + 1,
                     "loan " + quote_value(loan) +
                         " already has schedule entries in the book; give each row its seq, "
                         "or import with --append to number these after them"};
    }
    if (auto_seq_) seq_index = static_cast<std::size_t>(p);
    next_seq_.reset();
    next_seq_.bind(1, std::string_view(loan));
    next_seq_.step();
    const std::int64_t seq = next_seq_.integer(0);
    next_seq_.reset();
    if (seq > INT32_MAX) {
      throw CsvError{line, 0,
                     "seq: loan " + quote_value(loan) + " already has an entry numbered " +
                         std::to_string(INT32_MAX) + "; there is no number after it"};
    }
    insert_.bind(static_cast<int>(seq_index), seq);
    numbered_ = seq;
  }
}

void Importer::insert(const std::vector<Field>& fields, std::size_t line) {
  try {
    if (log_) {
      log_->step_unwatched(insert_);
    } else {
      insert_.step();
    }
    insert_.reset();
  } catch (const DbError& e) {
    insert_.reset();
    if (e.code == SQLITE_CONSTRAINT_PRIMARYKEY || e.code == SQLITE_CONSTRAINT_UNIQUE) {
      throw key_->duplicate(fields, line);
    }
    if ((e.code & 0xff) == SQLITE_CONSTRAINT) {
      throw CsvError{line, 0, std::string("the book refused the row: ") + e.what()};
    }
    throw;  // the book failed, not the row
  }
  if (log_) record_inserted();
}

// Whether loan had schedule entries before this import (recorded on its first row here).
bool Importer::loan_had_entries(const std::string& loan) {
  if (!last_loan_.empty() && loan == last_loan_) return last_had_;
  last_had_ = recorded_had_entries(loan);
  last_loan_ = loan;
  return last_had_;
}

bool Importer::recorded_had_entries(const std::string& loan) {
  seen_loan_.reset();
  seen_loan_.bind(1, std::string_view(loan));
  if (seen_loan_.step()) {
    const bool had = seen_loan_.integer(0) != 0;
    seen_loan_.reset();
    return had;
  }
  seen_loan_.reset();
  see_loan_.reset();
  see_loan_.bind(1, std::string_view(loan));
  see_loan_.step();
  see_loan_.reset();
  return recorded_had_entries(loan);
}

}  // namespace tarvo::app
