// tarvo demo [DIR]: a small, realistic book as DIR/book.db, and two payroll months run on it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/book/book.h"
#include "app/book/demo_book.h"
#include "app/book/new_book.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/month/period_close.h"
#include "app/run/run_period.h"
#include "app/show/printable.h"
#include "app/show/terminal.h"

namespace tarvo::app {

namespace {

// The folder of the demo: DIR, made when it is not there, or a new temporary folder.
Result<std::string> demo_dir(const std::string& dir_arg) {
  if (dir_arg.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-demo-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      return failure(templ + ": cannot create a folder: " + std::strerror(errno));
    }
    return templ;
  }
  if (::mkdir(dir_arg.c_str(), 0777) != 0 && errno != EEXIST) {
    return bad_input(dir_arg + ": cannot create the folder: " + std::strerror(errno));
  }
  return dir_arg;
}

// Two consecutive months on the book not yet in place: the first is run and closed, which
// carries the last interest dates of the loans it charged forward and posts the loan ledger
// (each balance lowered by the principal paid, amortizado moved to the next entry); then the
// next month is run from that ledger.
Result<void> run_demo_periods(const Registry& r, const Plugin& p, const NewBook& nb) {
  // The period runs on the book before it is put in place: another demo at the same time
  // may replace the book at the path, and a run whose file is replaced cannot store.
  RunOptions o;
  o.book = nb.temp_path();
  o.period = kDemoPeriod;
  o.format = Format::table;
  o.on_halt = OnHalt::go_on;
  o.progress = !r.quiet() && takes_controls(stderr);
  o.quiet = r.quiet();
  o.plugin = p.identity;
  Output out(stdout);
  o.period = kDemoFirstPeriod;
  const Result<void> first = run_period(o, p.entry, out, stderr, stdin);
  if (!first) return first.failure();
  {
    Result<Db> db = open_book(nb.temp_path(), true);
    if (!db) return db.failure();
    const Result<CloseSummary> closed = close_period(*db, kDemoFirstPeriod);
    if (!closed) return closed.failure();
    if (!r.quiet()) {
      std::printf("\nclosed period %s: %s\n", kDemoFirstPeriod, close_words(*closed).c_str());
    }
    if (!r.quiet()) std::printf("\n");
    std::fflush(stdout);
  }
  o.period = kDemoPeriod;
  return run_period(o, p.entry, out, stderr, stdin);
}

// The book is made at path under a temporary name and put in place when complete. It replaces
// only a book that an earlier demo made (a regular file: a link, a FIFO or a device is never
// written through); another file at the path is never touched.
Result<void> make(const Registry& r, const std::string& path) {
  auto not_ours = [&] { return bad_input(path + ": exists and is not a demo book; not replaced"); };
  struct stat st {};
  auto ours = [&] { return S_ISREG(st.st_mode) && is_demo_book(path); };
  if (::lstat(path.c_str(), &st) == 0 && !ours()) return not_ours();
  const Result<const Plugin*> p = plugin(r);
  if (!p) return p.failure();
  try {
    NewBook nb = NewBook::create(path, NewBook::Replace::always);
    const Result<void> filled = fill_demo_book(nb.db());
    if (!filled) return filled.failure();
    nb.close();
    const std::string shown = printable(path);
    if (!r.quiet()) {
      std::printf("demo book: %s\n", shown.c_str());
      std::printf("(list its periods: tarvo periods %s; run one: tarvo run %s --period %s)\n\n",
                  shown.c_str(), shown.c_str(), kDemoPeriod);
    }
    std::fflush(stdout);
    const Result<void> ran = run_demo_periods(r, **p, nb);
    if (!ran) return ran.failure();
    // Another demo may have put its book in place meanwhile: replace that one.
    for (int attempt = 0;; ++attempt) {
      if (::lstat(path.c_str(), &st) == 0) {
        if (!ours()) return not_ours();
        nb.publish(NewBook::Replace::always);
        break;
      }
      try {
        nb.publish(NewBook::Replace::never);
        break;
      } catch (const BookFileError& e) {
        if (e.kind != BookFileError::Kind::exists || attempt == 3) throw;
      }
    }
  } catch (const BookFileError& e) {
    const std::string what = path + ": cannot make the demo book: " + e.what();
    return e.kind == BookFileError::Kind::failed ? failure(what) : bad_input(what);
  }
  return {};
}

// SQLite failing on the book while its months are run and closed reads as in run and close.
Result<void> demo(const Registry& r, const std::string& dir_arg) {
  const Result<std::string> dir = demo_dir(dir_arg);
  if (!dir) return dir.failure();
  const std::string path = *dir + "/book.db";
  return guard_book(path, [&] { return make(r, path); });
}

}  // namespace

void add_demo(Sub& sub, Registry& r) {
  auto dir = std::make_shared<std::string>();
  sub.option("DIR", *dir, "the folder for book.db (default: a new temporary folder)");
  sub.examples({"tarvo demo", "tarvo demo ~/tarvo-demo"});
  sub.action([&r, dir] { return demo(r, *dir); });
}

}  // namespace tarvo::app
