// The importer of one CSV file into one table of the book, used by csv_import.cpp: it matches
// the header to the table's columns and prepares its statements (import_header.cpp), checks
// and inserts row by row (importer.cpp), and, with --update or --replace, meets the rows the
// book already holds (import_update.cpp), and records the rows it inserts in the command's
// change log by their keys (import_inserted.cpp). Its caller holds the transaction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/change_log.h"
#include "app/book/closed_rows.h"
#include "app/book/csv_cell.h"
#include "app/book/csv_import.h"
#include "app/book/csv_reader.h"
#include "app/book/csv_source.h"
#include "app/book/key_check.h"
#include "app/book/sqlite_db.h"
#include "app/book/tables.h"

namespace tarvo::app {

// The bad rows of a file: the first kBadRowsNamed, and how many more.
struct BadRows {
  std::vector<CsvError> first;
  std::size_t more = 0;
};

class Importer {
 public:
  // file names the source, as the history of what it did keeps it.
  Importer(Db& db, const TableDef& table, const ImportOptions& options, std::string_view file)
      : db_(db), table_(table), options_(options), file_(file) {}
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // Every bad row is found, not only the first: the file is read to its end (unless the
  // CSV text itself cannot be read further), and nothing is kept when any row was bad.
  // The number of rows read; throws BadRows, or CsvError for the header.
  std::size_t run(Source& text);

  const ImportCounts& counts() const { return counts_; }

 private:
  void bad(CsvError e);

  // The header (import_header.cpp).
  static std::string header_name(std::string_view s);
  void header(const std::vector<Field>& fields, std::size_t line);
  void match_columns(const std::vector<Field>& fields, std::size_t line);
  void check_required(std::size_t line);
  void prepare_insert(std::size_t line);
  void prepare_numbering();
  void prepare_references();
  void prepare_inserted_rows();
  std::vector<std::size_t> key_positions(std::size_t line, const char* mode) const;

  // The rows (importer.cpp).
  Bound parse(const Column& c, const Field& f, std::size_t col) const;
  void row(const std::vector<Field>& all, std::vector<Field>& fields, std::size_t line);
  void checked_row(const std::vector<Field>& fields, std::size_t line);
  void check_references(const std::vector<Field>& fields, const std::vector<Bound>& values);
  void check_order(const std::vector<Field>& fields, const std::vector<Bound>& values);
  void bind_row(const std::vector<Field>& fields, const std::vector<Bound>& values,
                std::size_t line);
  void insert(const std::vector<Field>& fields, std::size_t line);
  void record_inserted();  // import_inserted.cpp
  SqlValue shaped(std::size_t c) const;
  bool loan_had_entries(const std::string& loan);
  bool recorded_had_entries(const std::string& loan);
  bool known_reference(std::size_t i, const std::string& value);
  static constexpr std::size_t kFoundKept = 8;
  static void bind_value(Stmt& s, int p, const Bound& b);

  // A loans file's name column, into employees (import_names.cpp).
  bool name_column(const std::string& header, std::size_t i, std::size_t line);
  void name_row(const std::vector<Field>& all, const std::vector<Field>& fields, std::size_t line);

  // --update and --replace (import_update.cpp).
  void prepare_update(std::size_t line);
  void prepare_replace(std::size_t line);
  enum class Existing { none, same, different };
  Existing existing(const std::vector<Bound>& values);
  void update(const std::vector<Bound>& values, std::size_t line);
  void clear_loan(const std::vector<Bound>& values);
  void once_in_file(const std::vector<Field>& fields, const std::vector<Bound>& values,
                    std::size_t line);
  void prepare_seen();
  bool first_time(std::int64_t what, std::string_view key);

  Db& db_;
  const TableDef& table_;
  std::vector<const Column*> cols_;
  std::vector<std::unique_ptr<Stmt>> refs_;
  // Per column that refers to another table, the values last found there, the latest first:
  // a row of another table stays while the import writes its own, and the rows of one loan
  // or of one payroll type come together.
  std::vector<std::vector<std::string>> found_;
  std::string last_loan_;  // the loan loan_had_entries answered last, and its answer
  bool last_had_ = false;
  Stmt insert_;
  Stmt next_seq_;
  Stmt seen_loan_, see_loan_;
  std::optional<KeyCheck> key_;
  bool auto_seq_ = false;
  bool tracks_loans_ = false;
  std::size_t header_fields_ = 0;
  std::vector<std::size_t> field_of_;  // per imported column, its field in the file
  std::vector<Bound> values_;          // the row's values, as they are bound
  std::vector<CsvError> bad_;
  std::size_t more_bad_ = 0;
  const ImportOptions& options_;
  std::string thousands_;  // options_.thousands, unless it is the decimal mark or the delimiter
  std::string file_;
  // update and replace
  std::vector<std::size_t> key_pos_, value_pos_;
  Stmt existing_, clear_, update_;
  Stmt stored_order_;  // update: the two columns of the table's order rule, as the book holds them
  // The keys the file gave and the loans it replaced, in the temporary database, so that memory
  // does not grow with the file (kept apart by what: kSeenKey, kSeenLoan).
  static constexpr std::int64_t kSeenKey = 0, kSeenLoan = 1;
  Stmt see_;
  std::string seen_key_;
  std::vector<std::string_view> missing_for_new_;  // update: required columns the file left out
  std::optional<ClosedRows> closed_;               // update: what the closes own
  // loans: the file's field of the employee's name, and the statements that keep it
  std::optional<std::size_t> name_field_;
  Stmt employee_of_, named_in_file_, name_in_file_, named_in_book_, set_name_;
  ImportCounts counts_;
  // The rows inserted, recorded in the change log by their keys: each of the table's columns
  // as the row's value (its place in values_), the number given (kNumbered) or the column's
  // default (kDefault), which the first row read back gives.
  static constexpr int kNumbered = -1, kDefault = -2;
  ChangeRecorder* log_ = nullptr;
  std::vector<int> shape_;
  std::vector<std::size_t> key_at_;
  std::vector<SqlValue> row_, defaults_;
  std::vector<std::string> default_text_;
  std::int64_t numbered_ = 0;  // the number bind_row gave the row
  bool read_first_ = false;    // the first row has been read back
  bool read_every_ = false;    // a row read back differed: every row is read back
  Stmt read_row_;
};

}  // namespace tarvo::app
