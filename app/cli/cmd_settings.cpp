// tarvo set BOOK NAME VALUE [--employee E] [--force] [--dry-run] and tarvo settings BOOK: the
// settings LEERVSV answers from. set refuses what `tarvo check` would find in the row it
// writes, and says what a change of the interest method does to the loans that read it.
#include "app/book/book.h"
#include "app/book/book_settings.h"
#include "app/book/method_change.h"
#include "app/book/setting_rules.h"
#include "app/book/settings_list.h"
#include "app/book/tarvo_settings.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/cli/suggest.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct SetArgs {
  std::string book, name, value, employee;
  bool force = false, dry_run = false;
};

struct ListArgs {
  std::string book, format = "table";
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The name the rules or tarvo read that a mistyped one was meant to be: names compare case
// and all, so a name that differs only in case is the closest of all.
std::string meant(std::string_view name) {
  std::vector<std::string> read = setting_names_read();
  for (const TarvoSetting& t : kTarvoSettings) read.emplace_back(t.name);
  std::vector<std::string> upper_read;
  for (const std::string& n : read) upper_read.push_back(upper(n));
  const std::string near = closest(upper(name), upper_read);
  for (std::size_t i = 0; i < read.size(); ++i) {
    if (upper_read[i] == near) return read[i];
  }
  return {};
}

// What the rules would make of the setting, as `tarvo check` tells it, refused unless --force
// sets it all the same; then it is told as a warning, as an import tells it.
Failure refusal(const SetArgs& a, const Finding& f, const std::string& whom) {
  std::string near;
  if (f.kind == "setting-name-unknown") near = meant(a.name);
  if (near == a.name) near.clear();  // a name of tarvo's own, set for one employee
  return bad_input(a.book + ": setting " + quote_value(a.name) + " for " + whom + ": " + f.problem +
                   "; " + f.effect + (near.empty() ? "" : "; did you mean " + near + "?") +
                   "; nothing set (--force sets it all the same)");
}

Result<void> set_in(const Registry& r, const SetArgs& a) {
  const std::string whom = a.employee.empty() ? "the book" : "employee " + quote_value(a.employee);
  Result<Db> db = open_book(a.book, !a.dry_run);
  if (!db) return db.failure();
  const std::optional<Finding> finding = setting_finding(a.employee, a.name, a.value);
  if (finding && !a.force) return refusal(a, *finding, whom);
  // What the change does to the loans that read it, from the book as it is before.
  std::optional<MethodChange> change;
  const auto look = [&](Db& book) {
    if (a.name == "MSP:TpCalcInt") change = method_change(book, a.employee, a.value);
  };
  const Result<std::optional<std::string>> was =
      set_setting(*db, a.name, a.value, a.employee, a.dry_run, look);
  if (!was) return Failure{was.failure().code, a.book + ": " + was.failure().message};
  if (!r.quiet()) {
    const std::string now = *was ? quote_value(**was) : "not set";
    if (a.dry_run) {
      std::printf("would set %s = %s for %s (now %s); nothing written (--dry-run)\n",
                  quote_value(a.name).c_str(), quote_value(a.value).c_str(), whom.c_str(),
                  now.c_str());
    } else {
      std::printf("%s = %s for %s (was %s)\n", quote_value(a.name).c_str(),
                  quote_value(a.value).c_str(), whom.c_str(), now.c_str());
    }
    if (change) std::printf("%s\n", method_change_words(*change, whom).c_str());
  }
  if (finding) {
    std::fprintf(stderr, "tarvo: warning: %s %s: %s; %s\n", printable(finding->table).c_str(),
                 printable(finding->key).c_str(), printable(finding->problem).c_str(),
                 printable(finding->effect).c_str());
  }
  return {};
}

Result<void> set(const Registry& r, const SetArgs& a) {
  return guard_book(a.book, [&] { return set_in(r, a); });
}

Result<void> settings(const ListArgs& a) {
  SettingsOptions o;
  o.book = a.book;
  o.format = a.format == "csv" ? Format::csv : a.format == "json" ? Format::json : Format::table;
  Output out(stdout);
  return guard_book(a.book, [&] { return show_settings(o, out); });
}

}  // namespace

void add_set(Sub& sub, Registry& r) {
  sub.examples({"tarvo set book.db MSP:TpCalcInt D --dry-run", "tarvo set book.db MSP:TpCalcInt D",
                "tarvo set book.db MSPDEBUGINT S --employee E-06"});
  auto a = std::make_shared<SetArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("NAME", a->name, "the setting's name, e.g. MSP:TpCalcInt").required();
  sub.option("VALUE", a->value, "its new value").required();
  sub.option("--employee", a->employee, "only for this employee's loans");
  sub.flag("--force", a->force,
           "set a value the rules read as none of theirs, or a name no rule reads, all the "
           "same (it is refused otherwise, with what the rules would make of it)");
  sub.flag("--dry-run", a->dry_run,
           "check the setting and say what it would do, as set does, and write nothing");
  sub.action([&r, a] { return set(r, *a); });
}

void add_settings(Sub& sub, Registry&) {
  sub.examples({"tarvo settings book.db", "tarvo settings book.db --format csv"});
  auto a = std::make_shared<ListArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("--format", a->format, "table (default), csv or json")
      .one_of({"table", "csv", "json"});
  sub.action([a] { return settings(*a); });
}

}  // namespace tarvo::app
