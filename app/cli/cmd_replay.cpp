// tarvo replay FILE: the replay contract (README, "Command-line host").
#include "app/cli/commands.h"
#include "app/replay.h"

namespace tarvo::app {

namespace {

int replay(const Registry& r, const std::string& path) {
  std::string text, why;
  if (!read_input(path, &text, &why)) return fail(kExitBadInput, why);
  const ParsedCases cases = parse_cases(text);
  const std::string label = path == "-" ? "standard input" : path;
  if (!cases.error.empty()) return fail(kExitBadInput, label + ": " + cases.error);
  const Plugin* p = plugin(r);
  if (!p) return kExitFailure;
  std::vector<Json> results;
  results.reserve(cases.cases.size());
  for (const ReplayCase& c : cases.cases) results.push_back(replay_case(c, p->entry));
  Output out(stdout);
  out.write(cases_output(results, cases.array));
  if (!out.flush()) {
    return fail(kExitFailure, std::string("cannot write standard output: ") + std::strerror(errno));
  }
  return kExitOk;
}

}  // namespace

void add_replay(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("replay", "replay loan cases (JSON) through the plug-in");
  auto path = std::make_shared<std::string>();
  sub->add_option("FILE", *path, "a case object or an array of them; - for standard input")
      ->required();
  sub->callback([&r, path] { r.action = [&r, path] { return replay(r, *path); }; });
}

}  // namespace tarvo::app
