// tarvo delete BOOK TABLE KEY... [--dry-run]: removes rows of a table import loads, with what
// hangs on them (app/book/delete_rows.h says what that is and what is refused), all or none.
// With --retire-from PERIOD it retires loans instead (app/book/retire_loans.h): they stay in
// the book and its closed history, and the runs from PERIOD on leave them out.
#include <memory>

#include "app/book/book.h"
#include "app/book/delete_rows.h"
#include "app/book/retire_loans.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct DeleteArgs {
  std::string book, table;
  std::vector<std::string> keys;
  // Kept as a vector although one value is meant, so that a repeated --retire-from can be counted
  // and refused. Empty means a plain delete.
  std::vector<std::string> retire_from;  // given once at most
  bool dry_run = false;
};

// Reached from delete_in when --retire-from was given. The table and the option count are checked
// before the book is opened, so a wrong command line is refused without touching the file.
Result<void> retire_in(const Registry& r, const DeleteArgs& a) {
  if (a.table != "loans") {
    return bad_input("--retire-from retires loans: give the table loans, not " +
                     quote_value(a.table));
  }
  if (a.retire_from.size() > 1) return bad_input("--retire-from is given more than once");
  // Only a real run asks for a writable book; the same dry_run flag goes on to retire_loans, and
  // the two must agree.
  Result<Db> db = open_book(a.book, !a.dry_run);
  if (!db) return db.failure();
  // front() relies on delete_in having found the vector not empty.
  const std::string& period = a.retire_from.front();
  const Result<Retirement> done = retire_loans(*db, a.keys, period, a.dry_run);
  if (!done) return Failure{done.failure().code, a.book + ": " + done.failure().message};
  if (!r.quiet()) {
    if (a.dry_run) {
      std::printf("would retire %s; nothing written (--dry-run)\n",
                  retirement_words(*done, period).c_str());
    } else {
      std::printf("retired %s\n", retirement_words(*done, period).c_str());
    }
  }
  return {};
}

// Runs inside the guard_book call made in add_delete, so retire_in is covered by it too.
Result<void> delete_in(const Registry& r, const DeleteArgs& a) {
  // This comes before the table lookup: with --retire-from, any table but loans, even an unknown
  // one, gets the message of retire_in.
  if (!a.retire_from.empty()) return retire_in(r, a);
  const TableDef* t = find_table(a.table);
  if (t == nullptr) {
    return bad_input("unknown table \"" + a.table + "\" (the tables: " + table_names() + ")");
  }
  Result<Db> db = open_book(a.book, !a.dry_run);
  if (!db) return db.failure();
  // The dry run and the real one make the same call, so a refusal or a count comes from
  // delete_rows either way; only the wording below differs.
  const Result<Deletion> d = delete_rows(*db, *t, a.keys, a.dry_run);
  if (!d) return Failure{d.failure().code, a.book + ": " + d.failure().message};
  if (!r.quiet()) {
    if (a.dry_run) {
      std::printf("would delete %s; nothing written (--dry-run)\n", deletion_words(*d).c_str());
    } else {
      std::printf("deleted %s\n", deletion_words(*d).c_str());
    }
  }
  return {};
}

}  // namespace

void add_delete(Sub& sub, Registry& r) {
  sub.examples({"tarvo delete book.db loans PR-0007 --dry-run",
                "tarvo delete book.db loans PR-0007", "tarvo delete book.db schedule PR-0007 12",
                "tarvo delete book.db settings E-06 MSP:TpCalcInt",
                "tarvo delete book.db loans PR-0007 --retire-from 2026-02"});
  auto a = std::make_shared<DeleteArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("TABLE", a->table, "the table: " + table_names()).required();
  // The keys arrive as one flat list, which delete_rows gets along with the table's definition. In
  // "schedule PR-0007 12" the list has two values and names one row; in "loans PR-0007" one value
  // does.
  sub.option("KEY", a->keys,
             "the key of each row to delete; a key of two columns (schedule: loan seq, "
             "balances: loan concept, settings: scope name, the book's scope \"\") takes two "
             "values a row")
      .required();
  sub.option("--retire-from", a->retire_from,
             "keep the loans instead, with their closed history, and leave them out of the runs "
             "of this period and every later one (for a loan a closed period names)")
      .one_value_each();
  sub.flag("--dry-run", a->dry_run, "check and count what would be deleted, and write nothing");
  // The arguments are held by a shared pointer copied into the action, because it runs after
  // add_delete has returned. The registry is held by reference and must outlive it.
  sub.action([&r, a] { return guard_book(a->book, [&] { return delete_in(r, *a); }); });
}

}  // namespace tarvo::app
