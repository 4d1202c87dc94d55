// tarvo run BOOK --period ID: the main job.
#include <sched.h>

#include <algorithm>
#include "app/cli/commands.h"
#include "app/run/run_period.h"
#include "app/show/terminal.h"

namespace tarvo::app {

namespace {

// on_halt has no default text on purpose of its use in run: empty means the choice depends on the
// terminals, which is not known until the command runs.
struct Args {
  std::string book, period, format = "table", on_halt;
  bool dry_run = false, skip_broken = false, locale_csv = false;
  unsigned jobs = 0;  // 0: the cores this process may run on, at most kDefaultJobsMax
};

// Limits only the default. An explicit --jobs may go up to 256, and the help text of --jobs
// repeats the 8 in words, so both change together.
constexpr unsigned kDefaultJobsMax = 8;

// The cores the process may run on (taskset and cgroups narrow them), at least 1.
unsigned usable_cores() {
  // The fixed-size set can be too small for a machine with very many CPUs; the call then fails,
  // and the run falls back to one thread.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  // CPU_COUNT gives an int; raising it to at least 1 before the cast keeps the unsigned result
  // positive, and run depends on that because 0 means "not chosen".
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// Unknown text falls through to the table; the one_of list in add_run is what keeps such text out.
Format format_of(const std::string& f) {
  return f == "csv" ? Format::csv : f == "json" ? Format::json : Format::table;
}

Result<void> run(const Registry& r, const Args& a) {
  RunOptions o;
  o.book = a.book;
  o.period = a.period;
  o.format = format_of(a.format);
  o.dry_run = a.dry_run;
  o.skip_broken = a.skip_broken;
  o.locale_csv = a.locale_csv;
  // With 16 usable cores and no --jobs this gives 8, with 4 cores it gives 4, and --jobs 12 gives
  // 12 on either machine.
  o.jobs = a.jobs ? a.jobs : std::min(usable_cores(), kDefaultJobsMax);
  // Asked only when someone can answer: standard input and standard error both terminals.
  const bool person = is_terminal(stdin) && is_terminal(stderr);
  // A given --on-halt wins over the terminals, even "ask" when nobody is there to answer. Without
  // it, a run with its input redirected from a file gets "continue", as standard input is then no
  // terminal.
  const std::string halt = a.on_halt.empty() ? (person ? "ask" : "continue") : a.on_halt;
  // "continue" is matched by neither comparison and ends as go_on, so a new word added to one_of
  // would silently mean the same until it is handled here.
  o.on_halt = halt == "ask" ? OnHalt::ask : halt == "stop" ? OnHalt::stop : OnHalt::go_on;
  // Progress depends on standard error alone, so it can still appear while the rows on standard
  // output go to a file.
  o.progress = !r.quiet() && takes_controls(stderr);
  o.quiet = r.quiet();
  r.detail(std::string("book ") + a.book + (a.dry_run ? " (read only)" : "") + ", period " +
           a.period + ", on a halt: " + halt + ", " + std::to_string(o.jobs) +
           (o.jobs == 1 ? " thread" : " threads"));
  // The plug-in is obtained before run_period is called, so a failure here ends the command before
  // the period is started.
  const Result<const Plugin*> p = plugin(r);
  if (!p) return p.failure();
  o.plugin = (*p)->identity;
  Output out(stdout);
  Result<void> done = run_period(o, (*p)->entry, out, stderr, stdin);
  // Told only on success: after a failure the detail must not claim that results were replaced.
  // The failure itself is returned unchanged below.
  if (done) {
    r.detail(a.dry_run ? std::string("dry run: nothing written into ") + a.book
                       : "results of period " + a.period + " replaced in " + a.book +
                             ", with the loans' write-backs");
  }
  return done;
}

}  // namespace

void add_run(Sub& sub, Registry& r) {
  auto a = std::make_shared<Args>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--period", a->period, "the period's id").required();
  sub.option("--format", a->format,
             "table (default), csv or json; csv and json not going to a terminal are written "
             "only once every loan is done (a run refused or stopped writes none of its rows)")
      .one_of({"table", "csv", "json"});
  sub.flag("--dry-run", a->dry_run,
           "write nothing into the book (the table's head says so); without it the run posts, "
           "ends with a line saying what it posted, and is refused while an earlier period of "
           "the payroll type is open");
  sub.flag("--skip-broken", a->skip_broken,
           "run the period without the loans whose configuration does not exist (a book "
           "changed by other means), listing them; a writing run is refused otherwise");
  sub.flag("--locale-csv", a->locale_csv,
           "the CSV in the book's locale (tarvo.csv_delimiter, tarvo.decimal_mark, "
           "tarvo.encoding) for a spreadsheet; without it a comma, a point and UTF-8, for scripts");
  sub.option("--on-halt", a->on_halt,
             "at a halt message: ask (the default when standard input and standard error "
             "are terminals; answer e to end, g to go on, a to go on at all the rest), "
             "continue (the default otherwise) or stop (exit 3, nothing written)")
      .one_of({"ask", "continue", "stop"});
  // The lower bound of 1 keeps a typed 0 from being taken for the unset value, which would quietly
  // select the default.
  sub.option("--jobs,-j", a->jobs,
             "threads calling the plug-in, each reading the book through its own "
             "connection (default: the cores available, at most 8); the output and the "
             "stored results are the same for any number")
      .decimal_in(1, 256);
  sub.examples({"tarvo run book.db --period 2026-01",
                "tarvo run book.db --period 2026-01 --format csv --dry-run > 2026-01.csv"});
  sub.action([&r, a] { return run(r, *a); });
}

}  // namespace tarvo::app
