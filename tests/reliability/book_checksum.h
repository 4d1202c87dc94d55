// A fingerprint of a loan book's contents, to prove that a failed command left it as it was.
//
// Every table (in name order) contributes its name, its row count and a 64-bit FNV-1a hash of
// its rows as SQLite returns them (each value with its type, reals by their bits), so two
// books with the same fingerprint hold the same rows:
//   "balances 12 9c1f...;loans 12 51a0...;..."
// Only SELECTs run. The book is opened for writing all the same: a run killed in the middle
// leaves a hot journal, which SQLite rolls back on the first read, as any next user of the
// book would; a read-only connection could not. A file that SQLite cannot read gives an empty
// text and *error set.
#pragma once

#include <sqlite3.h>

#include <string>

namespace tarvo::testing {

std::string book_checksum(const std::string& path, std::string* error = nullptr);
// The same for a connection that is already open (an in-memory book, say).
std::string book_checksum(sqlite3* db, std::string* error = nullptr);

// FNV-1a of a file's bytes, for files that are not (or no longer) a readable book.
std::string file_checksum(const std::string& path);

}  // namespace tarvo::testing
