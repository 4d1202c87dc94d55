// Fuzzes the replay reader: any text as a replay file. It must give cases or one line of
// error, never a crash, a hang or a sanitizer report; the cases it accepts are run through
// the procedure in process and written out, which must not fail either.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/replay/replay.h"
#include "charge/procedure.h"
#include "standin/concept_table.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "replay_fuzz: %s\n", what);
  std::abort();
}

void in_process() {
  tarvo::charge::tarvo();
}

// Enough to exercise the array path without spending the run on long arrays.
constexpr std::size_t kMostCasesRun = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tarvo::app::Result<tarvo::app::ParsedCases> p = tarvo::app::parse_cases(text);
  if (!p) {
    if (p.failure().code != tarvo::app::Exit::bad_input) fail("a failure other than bad input");
    if (p.failure().message.find('\n') != std::string::npos) fail("an error of more than one line");
    return 0;
  }
  if (!p->array && p->cases.size() != 1) fail("one case object gave other than one case");
  tarvo::host::standin::ConceptTable::instance().clear();
  std::vector<tarvo::app::Json> results;
  for (std::size_t i = 0; i < p->cases.size() && i < kMostCasesRun; ++i) {
    results.push_back(tarvo::app::replay_case(p->cases[i], in_process));
  }
  if (tarvo::app::cases_output(results, p->array).empty()) fail("no output for accepted cases");
  return 0;
}
