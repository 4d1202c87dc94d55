// tarvo help [SUBCOMMAND], tarvo version (and --version), tarvo completion bash: all of them
// read the subcommands and options from the CLI11 application itself, so a new subcommand
// shows in the help, the completion script and the man page without a second edit.
#include <sqlite3.h>

#include <climits>
#include <cstdlib>

#include <CLI/CLI.hpp>

#include "app/cli/commands.h"
#include "app/show/quote_value.h"
#include "host/tarvo_host.h"

namespace tarvo::app {

namespace {

// Every long and short name of a subcommand's options (and of the application's, which
// fall through to every subcommand), as typed: "--dry-run", "-q".
void option_names(const CLI::App& a, std::vector<std::string>& out) {
  for (const CLI::Option* o : a.get_options()) {
    // Positionals such as BOOK are not typed by name, so they are no use as completions.
    if (o->get_positional()) continue;
    // CLI11 keeps the names without their dashes, which are put back here.
    for (const std::string& l : o->get_lnames()) out.push_back("--" + l);
    for (const std::string& s : o->get_snames()) out.push_back("-" + s);
  }
}

// Builds the script from three word lists: the global options, the subcommand names, and one case
// branch per subcommand that holds the global options followed by its own.
std::string completion_bash(const CLI::App& app) {
  std::vector<std::string> globals;
  option_names(app, globals);
  std::string subs, cases;
  // The empty filter makes CLI11 return every subcommand declared; called without an argument it
  // would return only those given on the command line.
  for (const CLI::App* s : app.get_subcommands({})) {
    subs += (subs.empty() ? "" : " ") + s->get_name();
    std::vector<std::string> names = globals;
    option_names(*s, names);
    std::string words;
    for (const std::string& n : names) words += (words.empty() ? "" : " ") + n;
    cases += "    " + s->get_name() + ") opts=\"" + words + "\" ;;\n";
  }
  std::string g;
  for (const std::string& n : globals) g += (g.empty() ? "" : " ") + n;
  // The script takes the first word before the cursor that is not an option as the subcommand. The
  // value of --plugin is skipped: in "tarvo --plugin x.so ru" the loop passes words 1 and 2, finds
  // no subcommand, and "ru" completes from the subcommand names. That skip is written by hand, so
  // another global option with a separate value needs its own branch. After a subcommand, a dash
  // completes options, help completes subcommand names, and the rest completes file names.
  return "# bash completion for tarvo; load it with: source <(tarvo completion bash)\n"
         "_tarvo() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} sub= i opts\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      --plugin) ((i++)) ;;\n"
         "      -*) ;;\n"
         "      *) sub=${COMP_WORDS[i]}; break ;;\n"
         "    esac\n"
         "  done\n"
         "  if [[ -z $sub ]]; then\n"
         "    if [[ $cur == -* ]]; then\n"
         "      COMPREPLY=($(compgen -W \"" +
         g +
         "\" -- \"$cur\"))\n"
         "    else\n"
         "      COMPREPLY=($(compgen -W \"" +
         subs +
         "\" -- \"$cur\"))\n"
         "    fi\n"
         "    return\n"
         "  fi\n"
         "  case $sub in\n" +
         cases + "    *) opts=\"" + g +
         "\" ;;\n"
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
         "  elif [[ $sub == help ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         subs +
         "\" -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -o filenames -F _tarvo tarvo\n";
}

}  // namespace

std::string main_help(const CLI::App& app) {
  // Not app.help(): once `help` is the subcommand given, that is the help of `help`.
  return app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
}

// A plug-in that cannot be had becomes a line of the text, not a failure, so the version can still
// be printed without one.
std::string version_text(const Registry& r) {
  std::string v = "tarvo " TARVO_VERSION_STRING "\n";
  const Result<const Plugin*> p = plugin(r);
  if (p) {
    std::string real = (*p)->path;
    // With a null buffer realpath allocates the result, which must be freed. If it fails, the path
    // stays as given, and the parenthesis below, meant for a path that resolves to another one, is
    // left out.
    if (char* rp = ::realpath((*p)->path.c_str(), nullptr)) {
      real = rp;
      std::free(rp);
    }
    v += "plug-in " + (*p)->path + (real != (*p)->path ? " (" + real + ")" : "") +
         ", host interface ABI version " + std::to_string(TARVO_HOST_ABI_VERSION) + "\n";
  } else {
    v += "plug-in: " + p.failure().message + "\n";
  }
  // Asks the SQLite library in use at run time, which can differ from the header compiled against.
  v += std::string("SQLite ") + sqlite3_libversion() + "\n";
  return v;
}

void add_help(Sub& sub, Registry&) {
  // The subcommand must already hang on the application here, as get_parent() is dereferenced at
  // once. The actions keep this reference, so the application must outlive them.
  const CLI::App& app = *sub.app().get_parent();
  auto topic = std::make_shared<std::string>();
  sub.option("SUBCOMMAND", *topic, "the subcommand");
  sub.examples({"tarvo help run", "tarvo run --help"});
  sub.action([&app, topic]() -> Result<void> {
    if (topic->empty()) {
      std::fputs(main_help(app).c_str(), stdout);
      return {};
    }
    for (const CLI::App* s : app.get_subcommands({})) {
      if (s->get_name() == *topic) {
        // The argument puts the program's name before the subcommand's in the usage line.
        std::fputs(s->help("tarvo").c_str(), stdout);
        return {};
      }
    }
    std::vector<std::string> names;
    for (const CLI::App* s : app.get_subcommands({})) names.push_back(s->get_name());
    return bad_input(unknown_message("subcommand", *topic, names, "tarvo help"));
  });
}

void add_version(Sub& sub, Registry& r) {
  sub.examples({"tarvo version", "tarvo --version"});
  sub.action([&r]() -> Result<void> {
    std::fputs(version_text(r).c_str(), stdout);
    return {};
  });
}

void add_completion(Sub& sub, Registry&) {
  const CLI::App& app = *sub.app().get_parent();
  auto shell = std::make_shared<std::string>();
  auto target = std::make_shared<OutputTarget>();
  sub.option("SHELL", *shell, "the shell: bash").required().one_of({"bash"});
  sub.output_options(*target, "the file of the script");
  sub.examples({"source <(tarvo completion bash)",
                "tarvo completion bash --output /etc/bash_completion.d/tarvo --force"});
  // The script is built when the action runs, not here, so subcommands added after this one are in
  // it too.
  sub.action([&app, shell, target]() -> Result<void> {
    // The shell is also limited by one_of above; supporting another means changing both places and
    // writing its script.
    if (*shell != "bash") return bad_input("no completion for the shell " + quote_value(*shell));
    return write_output(*target, [&app](Output& out) -> Result<void> {
      out.write(completion_bash(app));
      return {};
    });
  });
}

}  // namespace tarvo::app
