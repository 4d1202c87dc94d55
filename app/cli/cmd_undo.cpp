// tarvo undo BOOK: puts back the latest change set (tarvo log lists them), unless a run, close
// or reopen came after it.
#include <cerrno>
#include <cstring>

#include "app/book/book.h"
#include "app/book/change_undo.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/show/printable.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book;
};

// As an import: the undo commits only once its confirmation has reached standard output.
Result<void> undo_in(const Registry& r, const Args& a) {
  Result<Db> db = open_book(a.book, true);
  if (!db) return db.failure();
  Transaction t(*db);
  upgrade_book(*db);
  const Result<UndoDone> done = undo_latest(*db, a.book);
  if (!done) return done.failure();
  if (!r.quiet()) {
    std::printf("undid change set %lld (%s: %s): %s put back\n", static_cast<long long>(done->set),
                printable(done->command).c_str(), printable(done->summary).c_str(),
                count_of(done->rows, "row").c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int e = errno;
    return failure(std::string("cannot write standard output: ") + std::strerror(e) +
                   "; nothing undone");
  }
  t.commit();
  return {};
}

}  // namespace

void add_undo(Sub& sub, Registry& r) {
  sub.examples({"tarvo log book.db", "tarvo undo book.db"});
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.action([&r, a] { return guard_book(a->book, [&] { return undo_in(r, *a); }); });
}

}  // namespace tarvo::app
