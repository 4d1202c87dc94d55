// tarvo export BOOK TABLE [--output FILE] [--delimiter D]: one table of the book as CSV, which
// `tarvo import` reads back into the same rows. With --output the file is written under a
// temporary name beside it and put in place only when complete; an existing file is replaced
// only with --force.
#include <unistd.h>

#include <cstdio>

#include "app/book/book.h"
#include "app/book/csv_export.h"
#include "app/cli/commands.h"
#include "app/replacing_file.h"
#include "app/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, output, delimiter = ",";
  bool force = false;
};

Result<char> delimiter_of(const std::string& d) {
  if (d == "," || d == ";" || d == "\t") return d[0];
  if (d == "tab" || d == "\\t") return '\t';
  return bad_input("--delimiter " + d + ": a comma, a semicolon or a tab (\"tab\")");
}

Result<void> export_table(const Registry& r, const Args& a) {
  const Result<char> delim = delimiter_of(a.delimiter);
  if (!delim) return delim.failure();
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  if (a.output.empty() || a.output == "-") {
    Output out(stdout);
    try {
      const Result<std::size_t> rows = export_csv(*db, a.table, out, *delim);
      if (!rows) return rows.failure();
    } catch (const DbError& e) {
      return failure(a.book + ": cannot export " + a.table + ": " + e.what());
    }
    return flush_output(out);
  }

  if (!a.force && ::access(a.output.c_str(), F_OK) == 0) {
    return bad_input(a.output + ": exists; choose another name, or give --force to replace it");
  }
  Result<ReplacingFile> file = ReplacingFile::create(a.output);
  if (!file) return file.failure();
  Result<std::size_t> rows = std::size_t{0};
  try {
    rows = export_csv(*db, a.table, file->out(), *delim);
  } catch (const DbError& e) {
    rows = failure(a.book + ": cannot export " + a.table + ": " + e.what());
  }
  if (!rows) return rows.failure();
  // Replacing only with --force; without it a file made meanwhile is not overwritten either.
  const Result<void> placed =
      file->commit(a.force ? ReplacingFile::Existing::replace : ReplacingFile::Existing::keep);
  if (!placed) {
    if (placed.failure().code != Exit::bad_input) return placed.failure();
    return bad_input(placed.failure().message + "; give --force to replace it");
  }
  if (!r.quiet()) {
    std::fprintf(stderr, "tarvo: %s of %s exported to %s\n", count_of(*rows, "row").c_str(),
                 a.table.c_str(), a.output.c_str());
  }
  return {};
}

}  // namespace

void add_export(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand(
      "export", "write one table of a book as CSV, which import reads back to the same rows");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("TABLE", a->table, "the table: any of the book's (see tarvo schema)")->required();
  sub->add_option("--output,-o", a->output, "the file to write (default: standard output)");
  sub->add_option("--delimiter", a->delimiter, "between fields: , (default), ; or tab");
  sub->add_flag("--force", a->force, "replace the --output file when it exists");
  examples(sub, {"tarvo export book.db loans --output loans.csv",
                 "tarvo export book.db results --delimiter ';' > results.csv"});
  sub->callback([&r, a] { r.action = [&r, a] { return export_table(r, *a); }; });
}

}  // namespace tarvo::app
