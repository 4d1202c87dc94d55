// tarvo export BOOK TABLE [--output FILE] [--delimiter D]: one table of the book as CSV, which
// `tarvo import` reads back into the same rows. With --output the file is written by the rule
// of every named output (app/replacing_file.h): under a temporary name beside it and put in
// place only when complete, an existing file replaced only with --force, never the book.
#include <cstdio>

#include "app/book/book.h"
#include "app/book/csv_export.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/replacing_file.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, delimiter = ",";
  OutputTarget output;
};

Result<char> delimiter_of(const std::string& d) {
  if (d == "," || d == ";" || d == "\t") return d[0];
  if (d == "tab" || d == "\\t") return '\t';
  return bad_input("--delimiter " + quote_value(d) + ": a comma, a semicolon or a tab (\"tab\")");
}

Result<void> export_table(const Registry& r, const Args& a) {
  const Result<char> delim = delimiter_of(a.delimiter);
  if (!delim) return delim.failure();
  OutputTarget target = a.output;
  target.book = a.book;
  // A path the rule refuses is refused before the book is read.
  if (const Result<void> allowed = may_write(target); !allowed) return allowed.failure();
  std::size_t rows = 0;
  const Result<void> placed = guard_book(a.book, [&]() -> Result<void> {
    Result<Db> db = open_book(a.book, false);
    if (!db) return db.failure();
    // A failure part way leaves no file: the replacing file is dropped on the way out.
    return write_output(target, [&](Output& out) -> Result<void> {
      const Result<std::size_t> n = export_csv(*db, a.table, out, *delim);
      if (!n) return n.failure();
      rows = *n;
      return {};
    });
  });
  if (!placed) return placed.failure();
  if (target.path == "-") return {};
  if (!r.quiet()) {
    std::fprintf(stderr, "tarvo: %s of %s exported to %s\n", count_of(rows, "row").c_str(),
                 a.table.c_str(), printable(target.path).c_str());
  }
  return {};
}

}  // namespace

void add_export(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("TABLE", a->table, "the table: any of the book's (see tarvo schema)").required();
  sub.output_options(a->output, "the CSV file to write");
  sub.option("--delimiter", a->delimiter, "between fields: , (default), ; or tab");
  sub.examples({"tarvo export book.db loans --output loans.csv",
                "tarvo export book.db results --delimiter ';' > results.csv"});
  sub.action([&r, a] { return export_table(r, *a); });
}

}  // namespace tarvo::app
