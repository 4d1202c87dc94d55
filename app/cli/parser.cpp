// The argument parser (CLI11) built from the table of subcommands: Sub and Opt declare each
// subcommand's arguments and options into it, so that only this file, the help's and main's
// include the parser, not every command.
#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The short help lists the subcommands under the steps of a month, in the steps' order; a
// subcommand's own help is CLI11's.
class StepsFormatter : public CLI::Formatter {
 public:
  // Only the root application has no parent, so subcommands keep the stock layout. The root's list
  // is built by comparing each subcommand's group with step_heading(), the same text add_commands
  // sets as the group; one with another group would be missing from the help.
  std::string make_subcommands(const CLI::App* app, CLI::AppFormatMode mode) const override {
    if (app->get_parent() != nullptr) return CLI::Formatter::make_subcommands(app, mode);
    std::string out = "\nSubcommands, by the steps of a clerk's month:\n";
    // Relies on the steps being numbered from 0 without gaps and on Step::last naming the final
    // one, so a step added at the end must move last too.
    for (int i = 0; i <= static_cast<int>(Step::last); ++i) {
      const Step s = static_cast<Step>(i);
      out += std::string("\n") + step_heading(s) + ":\n";
      // The empty filter asks CLI11 for every declared subcommand; without an argument it would
      // return only those parsed.
      for (const CLI::App* sub : app->get_subcommands({})) {
        if (sub->get_group() == step_heading(s)) out += make_subcommand(sub);
      }
    }
    return out;
  }
};

}  // namespace

Opt& Opt::required() {
  o_->required();
  return *this;
}

Opt& Opt::one_of(std::initializer_list<const char*> words) {
  o_->check(CLI::IsMember(words));
  return *this;
}

// Checks the text as typed, before CLI11 converts it. The range wording carries its own lead-in to
// follow "a whole number": lo 0 with hi -1 gives ", 0 or more", and 1 with 256 gives " from 1 to
// 256".
Opt& Opt::decimal_in(long long lo, long long hi) {
  const std::string range = hi < 0 ? ", " + std::to_string(lo) + " or more"
                                   : " from " + std::to_string(lo) + " to " + std::to_string(hi);
  auto check = [lo, hi, range](std::string& typed) -> std::string {
    // Eighteen digits always fit a long long, so std::stoll below cannot throw; longer input is
    // refused even where hi sets no limit. Leading zeros pass: "007" is compared as 7.
    const bool digits = !typed.empty() && typed.size() <= 18 &&
                        typed.find_first_not_of("0123456789") == std::string::npos;
    const long long n = digits ? std::stoll(typed) : -1;
    // An empty string is a CLI11 validator's way to accept. With 1 to 256, "300" has only digits
    // but exceeds hi, so it gets the message.
    if (digits && n >= lo && (hi < 0 || n <= hi)) return "";
    return quote_value(typed) + ": give a whole number" + range + ", in decimal digits";
  };
  o_->check(CLI::Validator(check, hi < 0 ? std::to_string(lo) + " or more"
                                         : std::to_string(lo) + " to " + std::to_string(hi)));
  return *this;
}

Opt& Opt::one_value_each() {
  // Without this, a vector option would also take the words after its first value, such as an
  // argument meant for BOOK.
  o_->allow_extra_args(false);
  return *this;
}

// CLI11 keeps the reference and writes to it during the parse, so into must outlive the declaring
// function; the same holds for the other overloads and flag().
Opt Sub::option(const std::string& name, std::string& into, const std::string& help) {
  return Opt(app_->add_option(name, into, help));
}
Opt Sub::option(const std::string& name, std::vector<std::string>& into, const std::string& help) {
  return Opt(app_->add_option(name, into, help));
}
Opt Sub::option(const std::string& name, std::int64_t& into, const std::string& help) {
  return Opt(app_->add_option(name, into, help));
}
Opt Sub::option(const std::string& name, std::uint64_t& into, const std::string& help) {
  return Opt(app_->add_option(name, into, help));
}
Opt Sub::option(const std::string& name, unsigned& into, const std::string& help) {
  return Opt(app_->add_option(name, into, help));
}

void Sub::flag(const std::string& name, bool& into, const std::string& help) {
  app_->add_flag(name, into, help);
}

void Sub::output_options(OutputTarget& target, const std::string& what, bool required) {
  // Set before parsing, so it stays when --output is not given. A required target keeps its path,
  // as the parser insists on the option.
  if (!required) target.path = "-";
  app_->add_option("--output,-o", target.path,
                   what + ": a new file, or with --force one that replaces a regular file " +
                       "(never a book, a link, a FIFO or a device); - : standard output" +
                       (required ? "" : " (the default)"))
      ->required(required);
  app_->add_flag("--force", target.force, "replace the --output file when it exists");
}

// footer() replaces the earlier text, so a second call would drop the first examples.
void Sub::examples(std::initializer_list<const char*> lines) {
  std::string f = "Examples:\n";
  for (const char* l : lines) f += std::string("  ") + l + "\n";
  f += "With every subcommand: --plugin PATH, -q (only errors), -v (what is read and written).\n";
  app_->footer(f);
}

void Sub::action(std::function<Result<void>()> act) {
  // A local reference lets the lambda capture the Registry itself; using r_ would capture this,
  // and the Sub is gone by the time of the parse.
  Registry& r = r_;
  // The parse only stores the action. main() runs it afterwards, once it has refused -q with -v
  // and set the verbosity.
  app_->callback([&r, act = std::move(act)] { r.action = act; });
}

void add_commands(CLI::App& app, Registry& r) {
  app.formatter(std::make_shared<StepsFormatter>());
  for (const Command& c : commands()) {
    CLI::App* s = app.add_subcommand(c.name, c.summary);
    s->group(step_heading(c.step));
    // Lives for one turn of the loop; what declare() sets up is held by the CLI::App and its
    // callback.
    Sub sub(s, r);
    c.declare(sub, r);
  }
  for (CLI::App* s : app.get_subcommands({})) {
    s->set_help_flag("-h,--help", "show this help and exit");
  }
}

}  // namespace tarvo::app
