// tarvo close BOOK --period ID and tarvo reopen BOOK --period ID: close a payroll period,
// moving the loans' last-interest dates forward and posting the loan ledger (tarvo.ledger),
// and undo the latest close of a payroll type.
#include "app/book/book.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/period_close.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, period;
};

Result<void> close(const Args& a) {
  return guard_book(a.book, [&]() -> Result<void> {
    Result<Db> db = open_book(a.book, true);
    if (!db) return db.failure();
    const Result<CloseSummary> s = close_period(*db, a.period);
    if (!s) return Failure{s.failure().code, a.book + ": " + s.failure().message};
    std::printf("closed period %s: %s\n", quote_value(a.period).c_str(), close_words(*s).c_str());
    return {};
  });
}

Result<void> reopen(const Args& a) {
  return guard_book(a.book, [&]() -> Result<void> {
    Result<Db> db = open_book(a.book, true);
    if (!db) return db.failure();
    const Result<ReopenSummary> n = reopen_period(*db, a.period);
    if (!n) return Failure{n.failure().code, a.book + ": " + n.failure().message};
    std::printf("reopened period %s: %s\n", quote_value(a.period).c_str(),
                reopen_words(*n).c_str());
    return {};
  });
}

void add(Sub& sub, std::initializer_list<const char*> lines, Result<void> (*action)(const Args&)) {
  sub.examples(lines);
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id").required();
  sub.action([a, action] { return action(*a); });
}

}  // namespace

void add_close(Sub& sub, Registry&) {
  add(sub, {"tarvo close book.db --period 2026-01"}, close);
}

void add_reopen(Sub& sub, Registry&) {
  add(sub, {"tarvo reopen book.db --period 2026-01"}, reopen);
}

}  // namespace tarvo::app
