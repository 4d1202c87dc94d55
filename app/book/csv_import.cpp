/*
 * Runs the import of one table as a unit that either goes in whole or is undone. Both entry points
 * wrap their input in a Source and meet in import_source, which finds the table, opens a
 * transaction or savepoint, lets Importer read the source, and commits. An exception on the way is
 * first met by the inner handler, which undoes the rows, and then by the outer ones, which turn it
 * into a Failure, so callers deal with a Result. Two further functions tell what an import may
 * write and which foreign keys it covers.
 */
#include "app/book/csv_import.h"

#include <sys/stat.h>

#include <new>

#include "app/book/book.h"
#include "app/book/csv_source.h"
#include "app/book/importer.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// Column 0 stands for a problem with no single field and is left out: loans.csv:12:3 with a
// column, loans.csv:12 without.
std::string location(std::string_view file, const CsvError& e) {
  std::string s(file);
  s += ":" + std::to_string(e.line);
  if (e.column) s += ":" + std::to_string(e.column);
  return s;
}

Result<std::size_t> import_source(Db& db, std::string_view table, Source& text,
                                  std::string_view file_label,
                                  const ImportOptions& options) noexcept {
  try {
    const TableDef* t = find_table(table);
    if (!t) {
      std::string names;
      for (const TableDef& d : importable_tables()) {
        names += names.empty() ? "" : ", ";
        names += d.name;
      }
      return bad_input("unknown table " + quote_value(table) + " (tables: " + names + ")");
    }
    // A transaction of its own, so that a rejected file leaves the book's bytes as they were;
    // a savepoint inside the caller's transaction when there is one.
    const bool own = sqlite3_get_autocommit(db.get()) != 0;
    // This stands outside the inner try, since a failure here leaves nothing to undo. IMMEDIATE
    // takes the write lock now, so a book locked by another writer fails before any row is read.
    db.exec(own ? "BEGIN IMMEDIATE" : "SAVEPOINT tarvo_import");
    try {
      Importer imp(db, *t, options, file_label);
      const std::size_t rows = imp.run(text);
      db.exec(own ? "COMMIT" : "RELEASE tarvo_import");
      // Copied after the commit, so counts are not reported here for rows that were rolled back.
      if (options.counts) *options.counts = imp.counts();
      return rows;
    } catch (...) {
      // The result is ignored on purpose: SQLite may already have rolled back by itself, and the
      // exception being handled is the one to report. ROLLBACK TO undoes the rows but keeps the
      // savepoint open, so RELEASE must follow to give the caller's transaction back as it was.
      sqlite3_exec(db.get(), own ? "ROLLBACK" : "ROLLBACK TO tarvo_import; RELEASE tarvo_import",
                   nullptr, nullptr, nullptr);
      throw;
    }
  } catch (const CsvError& e) {
    return bad_input(location(file_label, e) + ": " + e.what);
  } catch (const BadRows& b) {
    if (b.first.size() == 1 && b.more == 0) {
      return bad_input(location(file_label, b.first[0]) + ": " + b.first[0].what);
    }
    // The total counts named and unnamed rows alike: 50 named and 7 more read as 57 bad rows.
    Failure f = bad_input(std::string(file_label) + ": " + std::to_string(b.first.size() + b.more) +
                          " bad rows; nothing imported");
    for (const CsvError& e : b.first) f.details.push_back(location(file_label, e) + ": " + e.what);
    if (b.more) f.details.push_back("and " + std::to_string(b.more) + " more");
    return f;
  } catch (const DbError& e) {
    // Caught here, not at the command's edge, for the file: SQLite refusing what its rows
    // brought in is named with the file. The book failing reads as in every command, and says
    // that none of the rows went in.
    if (book_failed(e)) {
      Failure f = book_failure(options.book, e);
      f.message += "; nothing imported";
      return f;
    }
    return bad_input(std::string(file_label) + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return bad_input(std::string(file_label) + ": out of memory");
  } catch (const std::exception& e) {
    return bad_input(std::string(file_label) + ": " + e.what());
  }
}

}  // namespace

std::vector<std::string_view> tables_written(std::string_view table) {
  std::vector<std::string_view> written = {table};
  if (table == "loans") written.insert(written.end(), {"employees", "interest_resets"});
  return written;
}

// SQLite lists a foreign key of several columns as one row per column, and each must match a
// required column with the same target. A table without foreign keys gives true, an unknown one
// false.
bool import_checks_references(Db& db, std::string_view table) {
  const TableDef* t = find_table(table);
  if (!t) return false;
  Stmt keys(db.get(), "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1)");
  keys.bind(1, table);
  while (keys.step()) {
    bool checked = false;
    for (const Column& c : t->columns) {
      checked = checked || (c.required && c.name == keys.text(0) && c.ref_table == keys.text(1) &&
                            c.ref_column == keys.text(2));
    }
    if (!checked) return false;
  }
  return true;
}

Result<std::size_t> import_csv(Db& db, std::string_view table, std::string_view text,
                               std::string_view file_label, const ImportOptions& options) noexcept {
  MemorySource src(text);
  return import_source(db, table, src, file_label, options);
}

Result<std::size_t> import_csv_file(Db& db, std::string_view table, const std::string& path,
                                    const ImportOptions& options) noexcept {
  try {
    if (path == "-") {
      const std::string label = "standard input";
      FileSource in(stdin);
      if (options.encoding.empty()) return import_source(db, table, in, label, options);
      ConvertingSource converted(in, options.encoding);
      return import_source(db, table, converted, label, options);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return bad_input(path + ": no such file");
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a
    // named pipe is refused.
    if (!S_ISREG(st.st_mode)) return bad_input(path + ": not a regular file");
    FileSource file(path);
    if (options.encoding.empty()) return import_source(db, table, file, path, options);
    ConvertingSource converted(file, options.encoding);
    return import_source(db, table, converted, path, options);
  } catch (const SourceError& e) {
    // import_source is noexcept and returns its own failures, so what arrives here was thrown
    // while the sources were being set up.
    return bad_input(path + ": " + e.what());
  } catch (const std::exception& e) {
    return bad_input(path + ": " + e.what());
  }
}

}  // namespace tarvo::app
