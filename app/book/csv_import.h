// Importing one table of the loan book from CSV text.
//
// The text is RFC 4180 CSV: fields separated by commas, optionally quoted with "..." (a quote
// inside doubled), rows ended by LF or CRLF; a UTF-8 byte-order mark at the start is skipped
// and empty lines are skipped. The first row names the columns (see book.h for each table's
// columns); columns it leaves out take their defaults, but required ones must be there.
// Every value is parsed and checked: dates 'YYYY-MM-DD' naming a real day (empty: no date,
// where the column allows it), reals (C locale, finite, at most kRealLimit = 1e15 in
// magnitude), integers (in the column's range), texts no longer than their field and without
// NUL bytes, references to rows that exist (in the book, or earlier in the same file), and
// keys not yet in the book.
//
// All rows are inserted inside one transaction (a SAVEPOINT inside the caller's open one, so
// that the caller can confirm before it commits): one bad row rejects the whole file and
// nothing is imported. The first problem found is returned as one line:
//   FILE:LINE:COLUMN: what is wrong      (LINE counts from 1, the header row; COLUMN is the
//                                         1-based field number, followed by its name)
//
//   Db db = ...;  // e.g. Db(":memory:", SQLITE_OPEN_READWRITE); init_schema(db);
//   Result<std::size_t> r = import_csv(db, "loans", text, "loans.csv");
//   if (!r) std::cerr << r.failure().message << '\n';  // else *r rows were imported
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/book_locale.h"
#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

class ChangeRecorder;

// How the file's rows meet the book's:
//   insert   every key is new (the default);
//   update   a row whose key is in the book sets the columns the file names (the others keep
//            their values), a row whose key is not is inserted; the key columns must be named;
//            what a close owns is not changed (closed_rows.h);
//   replace  for tables of rows per loan (schedule, balances): the rows of each loan the file
//            names are removed, then the file's are inserted.
// The same checks hold in every mode, and a key twice in the file is refused.
enum class ImportMode { insert, update, replace };

// What an import did, row by row.
struct ImportCounts {
  std::size_t inserted = 0, updated = 0, unchanged = 0;
  std::size_t removed = 0, loans = 0;  // replace: rows removed, of how many loans
  std::size_t reset = 0;  // update: loans whose f_ult_int was set back before their close
  std::size_t named = 0;  // loans: employees whose name the file's name column gave or changed
};

struct ImportOptions {
  ImportMode mode = ImportMode::insert;
  ImportCounts* counts = nullptr;  // filled when given

  // Schedule rows without seq are numbered after the loan's last entry. For a loan that had
  // entries before this import they are refused unless append is set: importing the same
  // file twice would otherwise double every schedule.
  bool append = false;
  // The book's path, named when the book fails (it is full, read-only, locked, or its journal
  // cannot be made): such a failure of the environment (exit 1) blames no CSV line.
  std::string book = "the book";
  // The file's encoding, converted to UTF-8 through iconv (latin1, cp1252, ...); empty: the
  // file is UTF-8, and text that is not valid UTF-8 is refused, naming its line and field.
  std::string encoding;
  // Between fields: ',', ';' or '\t'; 0: found from the header line.
  char delimiter = 0;
  // Reals with a decimal comma (1234,56); the fields cannot then be separated by commas.
  bool decimal_comma = false;
  // Between groups of three digits of a real (12.000,00); empty: none. Not read where it is
  // the decimal mark or the delimiter.
  std::string thousands;
  // Dates may also be written in this order (book_locale.h); ISO is read in every order.
  DateOrder date_order = DateOrder::iso;
  // update: set a loan's f_ult_int back before (or clear) the date the close in force left it
  // at, and record it in interest_resets; without it such a row is refused (closed_rows.h).
  bool reset_interest_dates = false;
  // update: put a loan's amortizado or installment balance back to the figure it had before
  // the close in force posted the loan ledger; without it such a row is refused (closed_rows.h).
  bool force = false;
  // Header names of columns to skip (compared as the header is: case and blanks aside);
  // any other column that the table does not have is refused.
  std::vector<std::string> ignore_columns;
  // The change log of the command, when it keeps one: the rows the file inserts (new rows,
  // not those of --replace) are recorded there by their keys (change_log.h), and what else
  // the import changes is watched by its session.
  ChangeRecorder* log = nullptr;
};

// At most this many bad rows are named, one line each, then how many more there were.
inline constexpr std::size_t kBadRowsNamed = 50;

// The tables an import into table may write: the table itself, the employees' names that a
// loans file carries, and the interest dates that an --update sets back (interest_resets).
std::vector<std::string_view> tables_written(std::string_view table);

// Whether each foreign key of table is a reference the importer checks itself before a row
// goes in (a column of tables.h that refers to another table's rows, required, so in every
// file): SQLite's own check of the same keys, a search of the other table for every row, may
// then be left off while the rows of an import that only inserts go in.
bool import_checks_references(Db& db, std::string_view table);

// Imports the CSV text held in memory into table: the number of rows imported, a bad-input
// failure naming the file, line and column, or a failure of the book. file_label names the
// source in the message. Never throws, never prints, never exits.
Result<std::size_t> import_csv(Db& db, std::string_view table, std::string_view text,
                               std::string_view file_label,
                               const ImportOptions& options = {}) noexcept;

// Reads path ("-": standard input) a block at a time (a missing or unreadable file is an error
// naming it) and imports it: memory stays bounded by the longest row, whatever the file's size.
Result<std::size_t> import_csv_file(Db& db, std::string_view table, const std::string& path,
                                    const ImportOptions& options = {}) noexcept;

}  // namespace tarvo::app
