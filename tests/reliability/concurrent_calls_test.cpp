// Many threads, each with its own record buffers and schedule file, call the entry at the
// same time against the one process-wide concept table. Each thread has its own concepts
// (Q07, I07, A07 for thread 7) and each of its calls its own amounts, so a row whose concept
// came from one call and whose amount came from another would not be among the rows that the
// same calls append when run one after the other. Per thread, the rows must be exactly
// those, in the same order: none lost, none mixed, none added.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "calc/day_number.h"
#include "charge/procedure.h"
#include "export/tarvo.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"
#include "tests/posted_row.h"

namespace tarvo::testing {
namespace {

namespace hs = host::standin;

constexpr int kThreads = 16;
constexpr int kCalls = 150;

std::string code(char kind, int thread) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%c%02d", kind, thread);
  return buf;
}

// Loads call `call` of thread `thread` into the calling thread's buffers: all three rows
// apply, and every amount depends on both numbers.
void load(int thread, int call) {
  hs::ThreadHost& h = hs::ThreadHost::current();
  h.reset();
  const double n = thread * 1000 + call + 1;
  const host::RecordView msp = h.msp(), cmp = h.cmp(), cpr = h.cpr(), tnm = h.tnm();
  msp.set(host::msp::Prestamo, "PR-" + std::to_string(thread));
  msp.set(host::msp::Amortizado, 100);
  msp.set(host::msp::Tp_Int, "A");
  msp.set(host::msp::Tasa_Int, 12);
  msp.set(host::msp::Tasa_Adic, 2);
  msp.set(host::msp::Monto, 500 * n);
  cmp.set(host::cmp::Cpt_Cuota, code('Q', thread));
  cmp.set(host::cmp::Cpt_Int, code('I', thread));
  cmp.set(host::cmp::Cpt_Adic, code('A', thread));
  cpr.set(host::cpr::F_Ini, calc::store_date(calc::make_date(1, 1, 2026)));
  cpr.set(host::cpr::F_Fin, calc::store_date(calc::make_date(1, 30, 2026)));
  tnm.set(host::tnm::Divisor, 1);
  tnm.set(host::tnm::Factor, 1);
  tnm.set(host::tnm::Max_Dias, 30);
  h.schedule().add(msp.get(host::msp::Prestamo), 100, n);
  // 30 days at 12 % over 360: interest is a hundredth of the balance.
  h.balance = [n](std::string_view, std::string_view) { return 1e6 + 100 * n; };
  h.setting = [](const hs::SettingQuery& q) -> std::optional<std::string> {
    if (q.name == "MSP:TpCalcInt") return "N";
    return std::nullopt;
  };
}

// Rows taken from the table, grouped by the thread named in their concept.
std::map<int, std::vector<Row>> by_thread(const std::vector<hs::ConceptRow>& rows) {
  std::map<int, std::vector<Row>> out;
  for (const auto& r : rows) {
    const std::string c = r.concept_code();
    out[std::stoi(c.substr(1))].push_back({c, r.amount()});
  }
  return out;
}

std::map<int, std::vector<Row>> run_alone(void (*entry)()) {
  hs::ConceptTable::instance().clear();
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kCalls; ++k) {
      load(t, k);
      entry();
    }
  }
  return by_thread(hs::ConceptTable::instance().take());
}

std::map<int, std::vector<Row>> run_together(void (*entry)()) {
  hs::ConceptTable::instance().clear();
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, entry, &start] {
      start.arrive_and_wait();  // as many calls as possible at the same time
      for (int k = 0; k < kCalls; ++k) {
        load(t, k);
        entry();
      }
    });
  }
  for (auto& th : threads) th.join();
  return by_thread(hs::ConceptTable::instance().take());
}

void expect_same_rows(void (*entry)()) {
  const auto alone = run_alone(entry);
  ASSERT_EQ(alone.size(), std::size_t{kThreads});
  for (const auto& [t, rows] : alone) ASSERT_EQ(rows.size(), std::size_t{3 * kCalls}) << t;
  const auto together = run_together(entry);
  EXPECT_EQ(together, alone);
}

void in_process() {
  charge::tarvo();
}

TEST(ConcurrentCalls, InProcessEveryRowBelongsToOneCallAndNoneIsLost) {
  expect_same_rows(in_process);
}

// The exported entry of the built plug-in, found as the host finds it.
TEST(ConcurrentCalls, PluginEveryRowBelongsToOneCallAndNoneIsLost) {
  void* lib = dlopen(TARVO_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto entry = reinterpret_cast<tarvo_entry>(dlvsym(lib, TARVO_ENTRY_NAME, TARVO_ENTRY_VERSION));
  ASSERT_NE(entry, nullptr) << dlerror();
  expect_same_rows(entry);
  dlclose(lib);
}

}  // namespace
}  // namespace tarvo::testing
