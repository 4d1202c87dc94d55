/*
 * Reduces a book to a short text that tests can compare before and after a command: for each table
 * its name, row count and a hash of its rows. The overload taking a path opens the book and passes
 * the handle to the other, which lists the tables and has step_all feed each into a fresh Fnv. On
 * failure the result is empty and the error text, if asked for, says why. A plain file is hashed
 * by its raw bytes instead.
 */
#include "book_checksum.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace tarvo::testing {

namespace {

struct Fnv {
  std::uint64_t h = 1469598103934665603ull;
  // Calls run together: "ab" then "c" hashes like "a" then "bc", so callers add lengths
  // themselves.
  void add(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  std::string hex() const {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
  }
};

// Table names come from the book's own schema; they are quoted as identifiers, since a
// name cannot be a bound parameter.
std::string quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

bool step_all(sqlite3* db, const std::string& sql, Fnv& fnv, std::int64_t& rows) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return false;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    ++rows;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const int type = sqlite3_column_type(s, i);
      // Keeps integer 1 apart from real 1.0, and NULL from empty text.
      fnv.add(&type, sizeof type);
      if (type == SQLITE_INTEGER) {
        const std::int64_t v = sqlite3_column_int64(s, i);
        fnv.add(&v, sizeof v);
      } else if (type == SQLITE_FLOAT) {
        const double v = sqlite3_column_double(s, i);
        fnv.add(&v, sizeof v);
      } else if (type != SQLITE_NULL) {
        const void* p = sqlite3_column_blob(s, i);
        const int n = sqlite3_column_bytes(s, i);
        fnv.add(&n, sizeof n);
        if (n > 0) fnv.add(p, static_cast<std::size_t>(n));
      }
    }
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE;
}

}  // namespace

std::string book_checksum(sqlite3* db, std::string* error) {
  std::string out;
  // Must run before another SQLite call replaces the message; clearing drops the tables already
  // summed.
  auto bad = [&](const char* what) {
    if (error) *error = std::string(what) + ": " + sqlite3_errmsg(db);
    out.clear();
  };
  std::vector<std::string> tables;
  sqlite3_stmt* s = nullptr;
  // The underscore is escaped because LIKE takes it as any character.
  if (sqlite3_prepare_v2(db,
                         "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
                         "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name",
                         -1, &s, nullptr) != SQLITE_OK) {
    bad("schema");
    return out;
  }
  while (sqlite3_step(s) == SQLITE_ROW) {
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
  }
  // Also reports an error that ended the loop above.
  if (sqlite3_finalize(s) != SQLITE_OK) {
    bad("schema");
    return out;
  }
  for (const std::string& t : tables) {
    Fnv fnv;
    std::int64_t rows = 0;
    if (!step_all(db, "SELECT * FROM " + quoted(t), fnv, rows)) {
      bad("read");
      break;
    }
    out += t + " " + std::to_string(rows) + " " + fnv.hex() + ";";
  }
  return out;
}

std::string book_checksum(const std::string& path, std::string* error) {
  sqlite3* db = nullptr;
  std::string out;
  // Without the create flag, a missing book is an error and not a new empty file.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    if (error) *error = std::string("open: ") + (db ? sqlite3_errmsg(db) : "out of memory");
  } else {
    out = book_checksum(db, error);
  }
  // Needed after a failed open too, which can still leave a handle.
  sqlite3_close(db);
  return out;
}

std::string file_checksum(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
  Fnv fnv;
  fnv.add(bytes.data(), bytes.size());
  return std::to_string(bytes.size()) + " " + fnv.hex();
}

}  // namespace tarvo::testing
