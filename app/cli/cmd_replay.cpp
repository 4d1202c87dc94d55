// tarvo replay FILE: the replay contract (README, "Command-line host").
#include "app/cli/commands.h"
#include "app/replay/replay.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

Result<void> replay(const Registry& r, const std::string& path) {
  const Result<std::string> text = read_input(path);
  // A failed read leaves before the label is made, so its message goes out as read_input worded
  // it.
  if (!text) return text.failure();
  const Result<ParsedCases> cases = parse_cases(*text);
  const std::string label = path == "-" ? "standard input" : path;
  // Input that does not parse is reported before the plug-in is asked for, so a bad file gives the
  // same message with or without a usable plug-in.
  if (!cases) return bad_input(label + ": " + cases.failure().message);
  r.detail("read " + label + ": " + count_of(cases->cases.size(), "case"));
  const Result<const Plugin*> p = plugin(r);
  if (!p) return p.failure();
  std::vector<Json> results;
  results.reserve(cases->cases.size());
  // Results keep the order of the cases, one for each, and all are held in memory until the last
  // case has been replayed; output starts only after that.
  for (const ReplayCase& c : cases->cases) results.push_back(replay_case(c, (*p)->entry));
  Output out(stdout);
  out.write(cases_output(results, cases->array));
  // The flush decides the command's result, so replay returns its failure instead of success.
  return flush_output(out);
}

}  // namespace

void add_replay(Sub& sub, Registry& r) {
  auto path = std::make_shared<std::string>();
  sub.option("FILE", *path, "a case object or an array of them; - for standard input").required();
  sub.examples({"tarvo replay case.json", "tarvo replay - < cases.json"});
  sub.action([&r, path] { return replay(r, *path); });
}

}  // namespace tarvo::app
