// tarvo demo [DIR]: a small, realistic book as DIR/book.db, and one period run on it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/book/book.h"
#include "app/book/demo_book.h"
#include "app/cli/commands.h"
#include "app/printable.h"
#include "app/run_period.h"

namespace tarvo::app {

namespace {

Result<void> demo(const Registry& r, const std::string& dir_arg) {
  std::string dir = dir_arg;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvo-demo-XXXXXX";
    if (!::mkdtemp(templ.data())) {
      return failure(templ + ": cannot create a folder: " + std::strerror(errno));
    }
    dir = templ;
  } else if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return bad_input(dir + ": cannot create the folder: " + std::strerror(errno));
  }
  const std::string path = dir + "/book.db";
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // Only an earlier demo book is replaced.
    if (!open_book(path, false)) {
      return bad_input(path + ": exists and is not a tarvo book; not replaced");
    }
    if (::unlink(path.c_str()) != 0) {
      return failure(path + ": cannot replace: " + std::strerror(errno));
    }
  }
  try {
    Db db = create_book(path);
    const Result<void> filled = fill_demo_book(db);
    if (!filled) return filled.failure();
  } catch (const DbError& e) {
    return failure(path + ": " + e.what());
  }
  const std::string shown = printable(path);
  std::printf("demo book: %s\n", shown.c_str());
  std::printf("(list its periods: tarvo periods %s; run one: tarvo run %s --period %s)\n\n",
              shown.c_str(), shown.c_str(), kDemoPeriod);
  std::fflush(stdout);

  const Result<const Plugin*> p = plugin(r);
  if (!p) return p.failure();
  RunOptions o;
  o.book = path;
  o.period = kDemoPeriod;
  o.format = Format::table;
  o.on_halt = OnHalt::go_on;
  o.progress = ::isatty(2) != 0;
  Output out(stdout);
  return run_period(o, (*p)->entry, out, stderr, stdin);
}

}  // namespace

void add_demo(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("demo", "create a demo book and run one period on it");
  auto dir = std::make_shared<std::string>();
  sub->add_option("DIR", *dir, "the folder for book.db (default: a new temporary folder)");
  sub->callback([&r, dir] { r.action = [&r, dir] { return demo(r, *dir); }; });
}

}  // namespace tarvo::app
