// tarvo delete BOOK TABLE KEY... [--dry-run]: removes rows of a table import loads, with what
// hangs on them (app/book/delete_rows.h says what that is and what is refused), all or none.
#include <memory>

#include "app/book/book.h"
#include "app/book/delete_rows.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

struct DeleteArgs {
  std::string book, table;
  std::vector<std::string> keys;
  bool dry_run = false;
};

Result<void> delete_in(const Registry& r, const DeleteArgs& a) {
  const TableDef* t = find_table(a.table);
  if (t == nullptr) {
    return bad_input("unknown table \"" + a.table + "\" (the tables: " + table_names() + ")");
  }
  Result<Db> db = open_book(a.book, !a.dry_run);
  if (!db) return db.failure();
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
                "tarvo delete book.db settings E-06 MSP:TpCalcInt"});
  auto a = std::make_shared<DeleteArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("TABLE", a->table, "the table: " + table_names()).required();
  sub.option("KEY", a->keys,
             "the key of each row to delete; a key of two columns (schedule: loan seq, "
             "balances: loan concept, settings: scope name, the book's scope \"\") takes two "
             "values a row")
      .required();
  sub.flag("--dry-run", a->dry_run, "check and count what would be deleted, and write nothing");
  sub.action([&r, a] { return guard_book(a->book, [&] { return delete_in(r, *a); }); });
}

}  // namespace tarvo::app
