// tarvo rename BOOK loan|employee|concept OLD NEW [--dry-run]: a key renamed everywhere the book
// takes it as an input, all or none (app/book/rename_key.h says where, and what is refused).
#include <memory>

#include "app/book/book.h"
#include "app/book/rename_key.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// kind, from and to stay plain text all the way to rename_key; the command line narrows kind to
// three words, while the two keys are taken as typed.
struct RenameArgs {
  std::string book, kind, from, to;
  bool dry_run = false;
};

Result<void> rename_in(const Registry& r, const RenameArgs& a) {
  // dry_run is used twice, inverted here and as it stands in rename_key below; the two must stay
  // in step, or a dry run would open the book as a real one does.
  Result<Db> db = open_book(a.book, !a.dry_run);
  if (!db) return db.failure();
  const Result<Renaming> n = rename_key(*db, a.kind, a.from, a.to, a.dry_run);
  // Only the message gains the book's path; the code is carried over unchanged, so callers still
  // see which sort of failure rename_key reported.
  if (!n) return Failure{n.failure().code, a.book + ": " + n.failure().message};
  // The rename is already done at this point: quiet drops the confirmation and nothing else.
  if (r.quiet()) return {};
  const std::string rows = renaming_words(*n);
  std::printf("%s %s %s to %s: %s%s\n", a.dry_run ? "would rename" : "renamed", a.kind.c_str(),
              quote_value(a.from).c_str(), quote_value(a.to).c_str(), rows.c_str(),
              a.dry_run ? "; nothing written (--dry-run)" : "");
  return {};
}

}  // namespace

void add_rename(Sub& sub, Registry& r) {
  sub.examples({"tarvo rename book.db loan PR-7 PR-0007 --dry-run",
                "tarvo rename book.db loan PR-7 PR-0007", "tarvo rename book.db employee E6 E-06",
                "tarvo rename book.db concept C1 C100"});
  auto a = std::make_shared<RenameArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("KIND", a->kind, "what is renamed: loan, employee or concept")
      .required()
      .one_of({"loan", "employee", "concept"});
  sub.option("OLD", a->from, "the key the book holds").required();
  sub.option("NEW", a->to, "the key it takes instead").required();
  sub.flag("--dry-run", a->dry_run, "check and count what would be renamed, and write nothing");
  // The inner lambda borrows r and a, which works because guard_book returns its result and so has
  // to call it before the action ends.
  sub.action([&r, a] { return guard_book(a->book, [&] { return rename_in(r, *a); }); });
}

}  // namespace tarvo::app
