// tarvo export BOOK TABLE [--output FILE] [--delimiter D] [--encoding E]: one table of the book
// as CSV in the book's locale (delimiter, decimal mark, encoding: app/book/book_locale.h), which
// `tarvo import` reads back into the same rows; or, as TABLE journal with --period P, the
// period's journal for a general ledger (app/month/period_journal.h). With --output the file is
// written by the rule of every named output (app/replacing_file.h): under a temporary name beside
// it and put in place only when complete, an existing file replaced only with --force, never the
// book.
#include <cstdio>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/csv_export.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/period_journal.h"
#include "app/replacing_file.h"
#include "app/show/money.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, delimiter, encoding, period;
  OutputTarget output;
};

Result<char> delimiter_of(const std::string& d) {
  if (d == "," || d == ";" || d == "\t") return d[0];
  if (d == "tab" || d == "\\t") return '\t';
  return bad_input("--delimiter " + quote_value(d) + ": a comma, a semicolon or a tab (\"tab\")");
}

// The book's CSV style, with what the command line says instead.
Result<CsvStyle> style_of(Db& db, const Args& a) {
  CsvStyle style = book_csv_style(db);
  if (!a.delimiter.empty()) {
    const Result<char> d = delimiter_of(a.delimiter);
    if (!d) return d.failure();
    style.delimiter = *d;
  }
  if (!a.encoding.empty()) style.encoding = a.encoding;
  return style;
}

constexpr const char* kJournal = "journal";

// What the journal holds, for the confirmation: its lines, rows and total, and the period's
// state, with a word for an open one.
std::string journal_words(const Args& a, const JournalWritten& w) {
  return count_of(w.lines, "line") + " of period " + printable(a.period) + " (" +
         count_of(w.rows, "row") + ", total " + format_money(w.total) + ", " +
         (w.closed ? "closed" : "open: a rerun can still change it, close it first") + ")";
}

Result<void> export_table(const Registry& r, const Args& a) {
  if (!a.delimiter.empty()) {
    if (const Result<char> d = delimiter_of(a.delimiter); !d) return d.failure();
  }
  const bool journal = a.table == kJournal;
  if (journal && a.period.empty()) {
    return bad_input("export journal: give the period to journal (--period P)");
  }
  if (!journal && !a.period.empty()) {
    return bad_input("export " + quote_value(a.table) +
                     ": --period is for the journal only (tarvo export BOOK journal --period P)");
  }
  OutputTarget target = a.output;
  target.book = a.book;
  // A path the rule refuses is refused before the book is read.
  if (const Result<void> allowed = may_write(target); !allowed) return allowed.failure();
  std::size_t rows = 0;
  JournalWritten written;
  const Result<void> placed = guard_book(a.book, [&]() -> Result<void> {
    Result<Db> db = open_book(a.book, false);
    if (!db) return db.failure();
    const Result<CsvStyle> style = style_of(*db, a);
    if (!style) return style.failure();
    // A failure part way leaves no file: the replacing file is dropped on the way out.
    return write_output(target, [&](Output& out) -> Result<void> {
      if (journal) {
        Result<JournalWritten> w = write_journal(*db, a.book, a.period, out, *style);
        if (!w) return w.failure();
        written = std::move(*w);
        return {};
      }
      const Result<std::size_t> n = export_csv(*db, a.table, out, *style);
      if (!n) return n.failure();
      rows = *n;
      return {};
    });
  });
  if (!placed) return placed.failure();
  if (target.path == "-") {
    if (journal && !written.closed && !r.quiet()) {
      std::fprintf(stderr,
                   "tarvo: period %s is open: a rerun can still change its journal, "
                   "close it first\n",
                   printable(a.period).c_str());
    }
    return {};
  }
  if (!r.quiet()) {
    const std::string what =
        journal ? journal_words(a, written) : count_of(rows, "row") + " of " + a.table;
    std::fprintf(stderr, "tarvo: %s exported to %s\n", what.c_str(),
                 printable(target.path).c_str());
  }
  return {};
}

}  // namespace

void add_export(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("TABLE", a->table,
             "the table: any of the book's (see tarvo schema), or journal: the period's lines "
             "for a general ledger")
      .required();
  sub.option("--period", a->period, "the period to journal (with TABLE journal)");
  sub.output_options(a->output, "the CSV file to write");
  sub.option("--delimiter", a->delimiter,
             "between fields: , ; or tab (default: the book's tarvo.csv_delimiter, else ,)");
  sub.option("--encoding", a->encoding,
             "the file's encoding: utf-8, latin1, cp1252, ... (default: the book's "
             "tarvo.encoding, else utf-8)");
  sub.examples({"tarvo export book.db loans --output loans.csv",
                "tarvo export book.db results --delimiter ';' > results.csv",
                "tarvo export book.db journal --period 2026-01 --output journal-2026-01.csv"});
  sub.action([&r, a] { return export_table(r, *a); });
}

}  // namespace tarvo::app
