// The rows a command inserted that the change log keeps by their keys, not by their values.
//
// The undo of an insert is a delete by key, so a change set needs no more of a new row than
// its key, and a fingerprint of what the row held so that the undo can tell a row changed
// since by other means (and refuse) from one still as it went in. Kept this way, an import of
// a million new loans and their 24 million entries keeps tens of bytes a loan, where the
// session extension (change_log.h) would keep every value of every row a second time and
// read each row back by its key to write it.
//
// Rows come in runs: rows of one table whose keys differ only in a last integer column that
// counts up by one (the entries of a loan's schedule: seq 1, 2, 3, ...) are one run, kept as
// the first row's key, the number of rows and one fingerprint of all of them; any other row
// is a run of its own.
//
// The stored form (change_sets.inserted), in order:
//   a byte 1 (the form);
//   for each table: its name, the number of its key columns and their names, the number of
//   its runs, then each run: the first row's key values, the number of rows, the fingerprint
//   (8 bytes, least significant first).
//   A number is an unsigned LEB128 varint, a name its length then its bytes. A key value is a
//   tag then its value: 'N' null; 'I' an integer, zigzag-encoded; 'R' a real, its 8 bytes;
//   'T' a text: how many of its first bytes it shares with the same column of the run before
//   in the table, then the length of the rest and the rest.
// The fingerprint of a run is the 64-bit XXH3 of the Fingerprint encoding (fingerprint.h) of
// every column of its rows, in the table's column order, the rows in key order, a real zero
// as +0.
//
//   InsertedRows log;
//   log.start("schedule", {"loan", "seq"}, {0, 1});
//   log.add(row);                  // every column of each row as it went in, in table order
//   std::string stored = log.finish();
//   for_each_inserted_run(stored, [&](const InsertedRun& r) { ... });
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

enum class SqlKind : char { null = 'N', integer = 'I', real = 'R', text = 'T' };

// One value of a row; a text's view is valid as long as what it views.
struct SqlValue {
  SqlKind kind = SqlKind::null;
  std::int64_t whole = 0;
  double real = 0;
  std::string_view text;
};

// Column col of the statement's current row.
SqlValue column_value(const Stmt& s, int col);
// Binds v to parameter i of s (a text copied).
void bind_value(Stmt& s, int i, const SqlValue& v);
// Whether a and b are the same value as a row's fingerprint takes them: of the same kind and
// equal, a real zero of either sign alike (the book may give back -0 as 0).
bool same_value(const SqlValue& a, const SqlValue& b);

class InsertedRows {
 public:
  // The rows added next are of table, whose key columns are key, at key_at in each row.
  void start(std::string_view table, std::vector<std::string> key, std::vector<std::size_t> key_at);
  // One row as it went in: every column, in the table's order.
  void add(std::span<const SqlValue> row);
  std::size_t rows() const { return rows_; }
  // The stored form of every row added; empty when none was. Once.
  std::string finish();

 private:
  void end_run();
  void end_table();

  std::string out_, runs_;  // the stored form, and the runs of the current table
  std::string table_;
  std::vector<std::string> key_;
  std::vector<std::size_t> key_at_;
  std::size_t table_runs_ = 0, rows_ = 0;
  // The current run: its first key, its rows, their fingerprint; the texts of the run before.
  std::vector<SqlValue> first_;
  std::vector<std::string> first_text_, before_text_;
  std::int64_t count_ = 0;
  Fingerprint fp_;
};

// One run as the stored form keeps it.
struct InsertedRun {
  std::string_view table;
  std::span<const std::string> key;  // the key's columns
  std::span<const SqlValue> first;   // the first row's key values
  std::int64_t count = 0;            // rows: the last key column counts up from first's
  std::uint64_t fingerprint = 0;
  // The key values of the run's i-th row (from 0).
  std::vector<SqlValue> key_of(std::int64_t i) const;
};

// change_sets.inserted of an undo that removed the rows the set it undid (change_sets.undoes)
// inserted: this byte alone. It removes them only while they hold what went in, so their keys
// and their values are that set's, and they are not kept again.
inline constexpr char kRemovedAsInserted = 2;
inline bool removed_as_inserted(std::span<const std::uint8_t> stored) {
  return stored.size() == 1 && stored[0] == kRemovedAsInserted;
}

// Calls f with each run of the stored form, in the order they were added; the views are
// valid during the call. Throws DbError when the bytes are not the stored form.
void for_each_inserted_run(std::span<const std::uint8_t> stored,
                           const std::function<void(const InsertedRun&)>& f);

// The rows of runs as the book holds them now, with one prepared statement for each table and
// verb, however many runs it is asked about.
class RunRows {
 public:
  explicit RunRows(Db& db) : db_(db) {}
  // The run's rows, in key order, to be stepped by the caller. Throws DbError.
  Stmt& select(const InsertedRun& run) { return bound(run, select_, "SELECT *"); }
  // The DELETE of the run's rows, to be stepped by the caller. Throws DbError.
  Stmt& removal(const InsertedRun& run) { return bound(run, delete_, "DELETE"); }
  // Whether the book holds the run's rows as they went in: each of them, with the same values;
  // f, when given, is called with each row read (its statement's current row).
  bool as_inserted(const InsertedRun& run, const std::function<void(const Stmt&)>& f = {});

 private:
  Stmt& bound(const InsertedRun& run, std::map<std::string, Stmt, std::less<>>& made,
              std::string_view verb);
  Db& db_;
  std::map<std::string, Stmt, std::less<>> select_, delete_;
};

}  // namespace tarvo::app
