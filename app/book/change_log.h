// The change log: every command that changes the inputs (the tables `tarvo import` loads)
// records what it changed as one change set (book.h, change_sets), inside
// the transaction of the change, so that the book never holds a change without its record.
//
// A writer makes a ChangeRecorder on its connection once its transaction is open, changes
// the tables as it always has, and calls write() before it commits:
//
//   Transaction t(db);
//   upgrade_book(db);
//   ChangeRecorder log(db, "import");
//   ... INSERT, UPDATE, DELETE of loans, schedule, balances, settings ...
//   log.write("12 rows imported into loans");   // the change set, when anything changed
//   t.commit();
//
// The recorder watches the tables through SQLite's session extension, which keeps each row's
// first image and compares it with the last at write(): a row set to what it held, or
// inserted and removed again, is not recorded, and of a row updated only the columns that
// changed are. So a change set holds no more than what changed, whatever the size of the
// book, and a command of any kind (import, set, delete, an undo) is one recorder. The session's
// changeset is kept packed (packed_changes.h), and read back to its own bytes. A close and
// a reopen are not watched: they keep every figure before and after in their own rows, from
// which their change set is read (close_change_set.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/inserted_rows.h"
#include "app/book/run_row_tables.h"
#include "app/book/sqlite_db.h"

struct sqlite3_session;

namespace tarvo::app {

// Beside the inputs the log watches the run rows a delete or a rename of a loan drops
// (kRunRowsOfLoan), the record of each interest date that `import --reset-interest-dates`
// sets back, and the loans that a delete --retire-from retires (retire_loans.h), so that an
// undo gives back all that the command changed.
inline constexpr std::string_view kInterestResets = "interest_resets";
inline constexpr std::string_view kRetiredLoans = "retired_loans";

// The log keeps a row as JSON: a text, an integer, a real or null as itself, a BLOB (a run's
// records) as {"blob": "hex of its bytes"}.

// A table the log watches, as the book declares it: its columns in order and its key's.
struct LoggedTable {
  std::string name;
  std::vector<std::string> columns, key;
};
// Throws DbError; no columns: the book has no such table.
LoggedTable logged_table(Db& db, std::string_view name);

// One row of a change set, in the order the set keeps them, as JSON text: its key an array of
// the key's values, the row before and after objects of column and value (all the columns of a
// row inserted or removed, the columns that changed of a row updated); none: no such row. The
// views are valid during the call they are passed to.
struct ChangedRow {
  std::int64_t seq = 0;  // from 1
  std::string_view table, key;
  std::optional<std::string_view> loan;  // the loan the row belongs to
  std::optional<std::string_view> before, after;
};
// Calls f with each row of the change set `set`: those the session kept, then those kept by
// their keys, with the row as the book holds it now as after, or kChangedSince when the book
// no longer holds the rows of its run as they went in; of an undo, the rows it removed as the
// set it undid had inserted them, with removed_text() as before. With loan, only the rows of
// that loan (their seq as among all); the rows kept by their keys of other loans are not read.
// Throws DbError.
void for_each_changed_row(Db& db, std::int64_t set, const std::function<void(const ChangedRow&)>& f,
                          const std::optional<std::string_view>& loan = std::nullopt);

inline constexpr std::string_view kChangedSince = "(inserted; changed or removed since)";
// An undo's row before of the rows it removed that change set `undone` inserted, which held
// what went in (their fingerprint) and are not kept again.
inline std::string removed_text(std::int64_t undone) {
  return "(as change set " + std::to_string(undone) + " inserted it)";
}

// The rows of the change set `set` that the session kept (not those kept by their keys), as
// for_each_changed_row gives them. Throws DbError.
void for_each_session_row(Db& db, std::int64_t set,
                          const std::function<void(const ChangedRow&)>& f);
// The runs of the rows of the change set `set` kept by their keys (inserted_rows.h); none for
// a set written before they were. Throws DbError.
void for_each_inserted_run(Db& db, std::int64_t set,
                           const std::function<void(const InsertedRun&)>& f);
// A key as the log shows it: a JSON array of its values.
std::string key_text(std::span<const SqlValue> key);

struct ChangeSetWritten {
  std::int64_t id = 0;   // 0: nothing changed, nothing written
  std::size_t rows = 0;  // rows changed
};

class ChangeRecorder {
 public:
  // Starts watching the input tables of db, whose write transaction is open. Throws DbError.
  ChangeRecorder(Db& db, std::string command);
  ~ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  // Writes the change set of what changed since construction, with summary as its line;
  // nothing when nothing changed. undoes: the change set an undo puts back (0: none). Once.
  ChangeSetWritten write(std::string_view summary, std::int64_t undoes = 0);

  // The rows the command inserts that it records here itself, stepped by step_unwatched().
  InsertedRows& inserted() { return inserted_; }
  // Steps s, an INSERT of a row the caller adds to inserted(), unseen by the session. Throws
  // DbError as Stmt::step() does.
  void step_unwatched(Stmt& s);
  // Steps s, an undo's DELETE of rows that the set it undoes inserted, as they went in, unseen by
  // the session: the change set keeps them as that set's keys (kRemovedAsInserted), not value
  // by value. Throws DbError as Stmt::step() does.
  void remove_as_inserted(Stmt& s);

 private:
  Db& db_;
  std::string command_;
  ::sqlite3_session* session_ = nullptr;
  InsertedRows inserted_;
  std::size_t removed_ = 0;  // rows removed by remove_as_inserted()
};

}  // namespace tarvo::app
