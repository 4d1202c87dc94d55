// tarvo set BOOK NAME VALUE [--employee E] [--force] and tarvo settings BOOK: the settings
// LEERVSV answers from. set refuses what `tarvo check` would find in the row it writes.
#include "app/book/book.h"
#include "app/book/book_settings.h"
#include "app/book/setting_rules.h"
#include "app/book/settings_list.h"
#include "app/book_guard.h"
#include "app/cli/commands.h"
#include "app/cli/suggest.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

struct SetArgs {
  std::string book, name, value, employee;
  bool force = false;
};

struct ListArgs {
  std::string book, format = "table";
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// The name the rules read that a mistyped one was meant to be: names compare case and all,
// so a name that differs only in case is the closest of all.
std::string meant(std::string_view name) {
  const std::vector<std::string> read = setting_names_read();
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
  return bad_input(a.book + ": setting " + quote_value(a.name) + " for " + whom + ": " + f.problem +
                   "; " + f.effect + (near.empty() ? "" : "; did you mean " + near + "?") +
                   "; nothing set (--force sets it all the same)");
}

Result<void> set_in(const Registry& r, const SetArgs& a) {
  const std::string whom = a.employee.empty() ? "the book" : "employee " + quote_value(a.employee);
  Result<Db> db = open_book(a.book, true);
  if (!db) return db.failure();
  const std::optional<Finding> finding = setting_finding(a.employee, a.name, a.value);
  if (finding && !a.force) return refusal(a, *finding, whom);
  const Result<std::optional<std::string>> was = set_setting(*db, a.name, a.value, a.employee);
  if (!was) return Failure{was.failure().code, a.book + ": " + was.failure().message};
  if (!r.quiet()) {
    std::printf("%s = %s for %s (was %s)\n", quote_value(a.name).c_str(),
                quote_value(a.value).c_str(), whom.c_str(),
                *was ? quote_value(**was).c_str() : "not set");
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
  sub.examples(
      {"tarvo set book.db MSP:TpCalcInt D", "tarvo set book.db MSPDEBUGINT S --employee E-06"});
  auto a = std::make_shared<SetArgs>();
  sub.option("BOOK", a->book, "the book").required();
  sub.option("NAME", a->name, "the setting's name, e.g. MSP:TpCalcInt").required();
  sub.option("VALUE", a->value, "its new value").required();
  sub.option("--employee", a->employee, "only for this employee's loans");
  sub.flag("--force", a->force,
           "set a value the rules read as none of theirs, or a name no rule reads, all the "
           "same (it is refused otherwise, with what the rules would make of it)");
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
