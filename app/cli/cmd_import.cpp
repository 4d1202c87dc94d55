// tarvo import BOOK TABLE FILE.csv [--append] [--encoding NAME]: one table from CSV, all rows
// or none.
#include <cerrno>
#include <cstring>

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/book/book_locale.h"
#include "app/book/change_list.h"
#include "app/book/change_log.h"
#include "app/book/csv_import.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/run/closed_inputs.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, file, delimiter;
  ImportOptions options;
  bool update = false, replace = false;
};

std::string counted(const Args& a, std::size_t rows, const ImportCounts& c);

// The one line that says what an import did, with the names a loans file gave.
std::string summary(const Args& a, std::size_t rows, const ImportCounts& c) {
  return counted(a, rows, c) +
         (c.named ? "; the names of " + count_of(c.named, "employee") + " set in employees" : "");
}

std::string counted(const Args& a, std::size_t rows, const ImportCounts& c) {
  switch (a.options.mode) {
    case ImportMode::update:
      return std::to_string(c.inserted) + " inserted, " + std::to_string(c.updated) + " updated, " +
             std::to_string(c.unchanged) + " unchanged in " + printable(a.table) +
             (c.reset ? "; f_ult_int set back before its close for " + count_of(c.reset, "loan") +
                            " (recorded in interest_resets)"
                      : "");
    case ImportMode::replace:
      return "replaced the " + printable(a.table) + " rows of " + count_of(c.loans, "loan") + ": " +
             std::to_string(c.removed) + " removed, " + std::to_string(c.inserted) + " inserted";
    case ImportMode::insert:
      break;
  }
  return count_of(rows, "row") + " imported into " + printable(a.table);
}

// A closed period's results do not move with the book: an import that changes the inputs of
// its run says from when it counts.
void say_closed_inputs_touched(const ClosedInputs& before, const ClosedInputs& after) {
  for (const Touched& t : touched(before, after)) {
    std::fprintf(stderr,
                 "tarvo: note: period %s is closed and this import changes the inputs its run "
                 "computed from, for %s: its results, close and report stay as they were; the "
                 "change applies to later runs only\n",
                 quote_value(t.period).c_str(), count_of(t.loans, "loan").c_str());
  }
}

// A file of new rows whose every reference the importer looks up itself goes in without
// SQLite looking each up again (the setting holds for the connection, outside a transaction
// only).
void references_by_importer(Db& db, const Args& a) {
  if (!a.update && !a.replace && import_checks_references(db, a.table)) {
    db.exec("PRAGMA foreign_keys = OFF");
  }
}

// -v: each row the import changed, before and after, and how many.
void say_changed(const Registry& r, Db& db, const ChangeSetWritten& w) {
  if (r.verbosity != Verbosity::verbose) return;
  for (const std::string& line : changed_row_lines(db, w.id)) r.detail("changed " + line);
  r.detail(count_of(w.rows, "row") + " changed" +
           (w.id ? " (change set " + std::to_string(w.id) + "; tarvo undo puts it back)" : ""));
}

// What no flag says, the book's locale says: the flags win.
void with_book_locale(ImportOptions& o, const BookLocale& l) {
  o.decimal_comma = o.decimal_comma || l.decimal_comma;
  if (o.delimiter == 0) o.delimiter = l.delimiter;
  if (o.encoding.empty()) o.encoding = l.encoding;
  o.thousands = l.thousands;
  o.date_order = l.date_order;
}

// The flags as the importer takes them, or what is wrong with them.
Result<ImportOptions> import_options(const Args& a) {
  // The modes are one each: --append numbers new schedule rows, which neither --update (rows
  // by their key) nor --replace (each loan's rows put in place) makes.
  if (a.update && a.replace) return bad_input("--update and --replace cannot go together");
  if (a.options.append && (a.update || a.replace)) {
    return bad_input(std::string(a.update ? "--update" : "--replace") +
                     " and --append cannot go together");
  }
  ImportOptions options = a.options;
  if (a.delimiter == "," || a.delimiter == ";" || a.delimiter == "\t") {
    options.delimiter = a.delimiter[0];
  } else if (a.delimiter == "tab" || a.delimiter == "\\t") {
    options.delimiter = '\t';
  } else if (!a.delimiter.empty()) {
    return bad_input("--delimiter " + quote_value(a.delimiter) +
                     ": a comma, a semicolon or a tab (\"tab\")");
  }
  if (options.decimal_comma && options.delimiter == ',') {
    return bad_input("--decimal-comma: the fields cannot then be separated by commas");
  }
  if (options.reset_interest_dates && a.table != "loans") {
    return bad_input(
        "--reset-interest-dates is for the loans table, whose f_ult_int the closes "
        "move");
  }
  return options;
}

// The rows are imported inside one transaction that commits only once the confirmation has
// reached standard output: a command that fails has written nothing into the book, so that
// running it again cannot import the same rows twice.
Result<void> import_into(const Registry& r, const Args& a) {
  Result<ImportOptions> flags = import_options(a);
  if (!flags) return flags.failure();
  ImportOptions options = *flags;
  Result<Db> db = open_book(a.book, true);
  if (!db) return db.failure();
  try {
    references_by_importer(*db, a);
    // One transaction for the schema upgrade of an older book and the rows: a rejected file
    // leaves the book as it was, byte for byte.
    Transaction t(*db);
    upgrade_book(*db);
    ChangeRecorder log(*db, "import");
    options.book = a.book;
    with_book_locale(options, book_locale(*db));
    ImportCounts counts;
    options.counts = &counts;
    options.log = &log;
    options.mode = a.update    ? ImportMode::update
                   : a.replace ? ImportMode::replace
                               : ImportMode::insert;
    // What the rules allow but what silently changes the money is not refused: the rows
    // bring it in, and a warning says what it does. (The loans' dates against their closes
    // are not looked at: the import refuses to set one back, or records it when asked to.)
    const std::vector<std::string_view> written = tables_written(a.table);
    const CheckOptions look = {.file = false, .closes = false, .reading = written};
    const std::vector<Finding> before = check_book(*db, look);
    // A closed period's rows are frozen (the import refuses to change them); what the rows
    // of the other tables change in the inputs of its run is said, not refused.
    const bool inputs = a.table != "periods";
    const ClosedInputs closed_before = inputs ? closed_inputs(*db) : ClosedInputs{};
    const Result<std::size_t> rows = import_csv_file(*db, a.table, a.file, options);
    if (!rows) return rows.failure();
    if (inputs) say_closed_inputs_touched(closed_before, closed_inputs(*db));
    for (const Finding& f : new_findings(before, check_book(*db, look))) {
      std::fprintf(stderr, "tarvo: warning: %s %s: %s; %s\n", printable(f.table).c_str(),
                   printable(f.key).c_str(), printable(f.problem).c_str(),
                   printable(f.effect).c_str());
    }
    Args shown = a;
    shown.options.mode = options.mode;
    const std::string said = summary(shown, *rows, counts);
    const ChangeSetWritten w = log.write(said + " from " + a.file);
    say_changed(r, *db, w);
    r.detail("read " + a.file + "; writing " + count_of(*rows, "row") + " into table " + a.table +
             " of " + a.book);
    if (!r.quiet()) {
      std::printf("%s\n", said.c_str());
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      const int e = errno;
      return failure(std::string("cannot write standard output: ") + std::strerror(e) +
                     "; nothing imported");
    }
    t.commit();
  } catch (const DbError& e) {
    // Caught here, not only at the edge: the confirmation may stand on standard output already
    // (the commit comes after it), and the failure says that it does not hold.
    Failure f = book_failure(a.book, e);
    f.message += "; nothing imported";
    return f;
  }
  return {};
}

Result<void> import(const Registry& r, const Args& a) {
  return guard_book(a.book, [&] { return import_into(r, a); });
}

}  // namespace

void add_import(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("TABLE", a->table,
             table_names() + " (a loans file may carry a name column: into employees)")
      .required();
  sub.option("FILE", a->file, "the CSV file (-: standard input); its header row names the columns")
      .required();
  sub.option("--delimiter", a->delimiter,
             "between fields: , ; or tab (default: the book's tarvo.csv_delimiter, else found "
             "from the header line)");
  sub.flag("--decimal-comma", a->options.decimal_comma,
           "reals with a decimal comma (1234,56); fields then separated by ; or tab (default: "
           "the book's tarvo.decimal_mark)");
  sub.option("--ignore-column", a->options.ignore_columns,
             "a column of the file to skip (repeatable); any other unknown column is "
             "refused")
      .one_value_each();
  sub.option("--encoding", a->options.encoding,
             "the file's encoding when it is not UTF-8 (latin1, cp1252, any that iconv "
             "knows): converted to UTF-8 on the way in (default: the book's tarvo.encoding)");
  sub.flag("--append", a->options.append,
           "schedule rows without seq for a loan that has entries: number them after its "
           "last entry (without it they are refused); not with --update or --replace");
  sub.flag("--update", a->update,
           "rows whose key is in the book set the columns the file names; the others are "
           "inserted");
  sub.flag("--reset-interest-dates", a->options.reset_interest_dates,
           "loans --update: set f_ult_int back before (or clear) the date the close in "
           "force left it at, charging those days again; recorded in interest_resets "
           "(without it such a row is refused)");
  sub.flag("--force", a->options.force,
           "loans or balances, --update or --replace: put amortizado or a balance back to the "
           "figure it had before the close in force posted the loan ledger, which charges the "
           "paid entry again (without it such a row is refused)");
  sub.flag("--replace", a->replace,
           "schedule or balances: the rows of each loan the file names are replaced by the "
           "file's");
  sub.examples({"tarvo import book.db loans loans.csv",
                "tarvo import book.db loans - --ignore-column notes < loans.csv",
                "tarvo import book.db employees employees.csv",
                "tarvo import book.db schedule schedule.csv --append",
                "tarvo import book.db loans changes.csv --update",
                "tarvo import book.db loans corrected-dates.csv --update --reset-interest-dates",
                "tarvo import book.db balances balances.csv --replace"});
  sub.action([&r, a] { return import(r, *a); });
}

}  // namespace tarvo::app
