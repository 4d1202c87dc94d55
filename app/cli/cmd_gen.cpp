// tarvo gen BOOK --loans N --entries K [--seed S] [--names]: a synthetic book for measuring runs.
#include "app/book/gen_book.h"
#include "app/cli/commands.h"
#include "app/show/printable.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

Result<void> gen(const Registry& r, const std::string& path, const GenOptions& o) {
  // Everything about the book happens in this call; the rest only reports it. The counts printed
  // below are the ones it returns, not the ones asked for, since --entries is only an approximate
  // number per loan.
  const Result<GenStats> stats = gen_book(path, o);
  if (!stats) return stats.failure();
  if (!r.quiet()) {
    std::printf(
        "generated book %s: %s, %s, period %s\n", printable(path).c_str(),
        count_of(static_cast<std::size_t>(stats->loans), "loan").c_str(),
        count_of(static_cast<std::size_t>(stats->entries), "schedule entry", "schedule entries")
            .c_str(),
        kGenPeriod);
  }
  return {};
}

}  // namespace

void add_gen(Sub& sub, Registry& r) {
  auto path = std::make_shared<std::string>();
  // An option left out keeps the value GenOptions starts with. The defaults named in the help
  // texts below are plain words, so a change to GenOptions has to be repeated there.
  auto o = std::make_shared<GenOptions>();
  sub.option("BOOK", *path, "the book file to create (must not exist)").required();
  sub.option("--loans", o->loans, "number of loans").required().decimal_in(0, -1);
  sub.option("--entries", o->entries, "schedule entries per loan, about (default 24)")
      .decimal_in(0, -1);
  sub.option("--seed", o->seed, "seed of the book's values (default 1)");
  sub.flag("--names", o->names,
           "give every employee a name (employees) and every concept a description (concepts)");
  sub.examples({"tarvo gen big.db --loans 100000",
                "tarvo gen big.db --loans 1000000 --entries 12 --seed 7",
                "tarvo gen named.db --loans 1000000 --names"});
  sub.action([&r, path, o] { return gen(r, *path, *o); });
}

}  // namespace tarvo::app
