// The short way of the host table: the loan's entries handed over packed (cep_loan) and the
// call's rows taken back in one step (tab_n_rows). Each case is charged with neither, with
// either one and with both, into the process's concept table and into a thread's own rows:
// every way posts the same row bytes, writes the same MSP, asks the same balances and
// settings and leaves the same trace, bit for bit, as the way through the schedule file's
// reads and the row buffer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "charge_fixture.h"

namespace tarvo::testing {
namespace {

struct Case {
  const char* name;
  int entries;          // of the loan PR-1: principal 100 each, installment 50 + its number
  const char* method;   // MSP:TpCalcInt
  double amortizado;    // MSP:Amortizado
  int fail_read_from;   // the file's reads fail from this one on; -1: never
  std::size_t max_run;  // the most entries one read hands over; 0: the rest of the file
  bool fail_open;       // the schedule file cannot be opened
  const char* loan;     // MSP:Prestamo
  double balance;
};

// Every figure a call leaves: its rows as stored, MSP, what it asked, and its trace.
struct Outcome {
  std::vector<std::array<std::uint8_t, host::tab_n::kSize>> rows;
  std::vector<std::uint8_t> msp, trace;
  std::vector<std::string> balance_calls, setting_names;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::vector<std::uint8_t> trace_bytes(const tarvo_trace& t) {
  std::vector<std::uint8_t> out;
  const auto put = [&](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
#define TARVO_PUT_NUMBER_(c_name, Name) put(&t.c_name, sizeof t.c_name);
#define TARVO_PUT_TEXT_(c_name, Name, chars, initial) put(t.c_name, sizeof t.c_name);
  TARVO_TRACE_WORK(TARVO_PUT_NUMBER_, TARVO_PUT_NUMBER_, TARVO_PUT_TEXT_)
  TARVO_TRACE_LOCALS(TARVO_PUT_NUMBER_, TARVO_PUT_NUMBER_, TARVO_PUT_TEXT_)
#undef TARVO_PUT_NUMBER_
#undef TARVO_PUT_TEXT_
  return out;
}

class ShortWayTest : public ChargeTest {
 protected:
  Outcome charge(const Case& c, bool packed, bool rows_at_once, bool own, bool given = false) {
    SetUp();
    h.offer_cep_loan = packed;
    h.offer_tab_n_rows = rows_at_once;
    if (given) {
      h.given_balance = c.balance;
      h.given_tp_calc_int.emplace(c.method);
    }
    // Neighbours on both sides, so that a walk that ran past the loan would show.
    schedule("PR-0", {{100, 1}, {100, 2}});
    for (int i = 0; i < c.entries; ++i) h.schedule().add("PR-1", 100, 50 + i);
    schedule("PR-2", {{1, 3}, {1, 4}});
    h.schedule().fail_read_from = c.fail_read_from;
    h.schedule().max_run = c.max_run;
    h.schedule().fail_open = c.fail_open;
    balances = {c.balance};
    settings["MSP:TpCalcInt"] = c.method;
    msp.set(host::msp::Prestamo, c.loan);
    msp.set(host::msp::Amortizado, c.amortizado);
    msp.set(host::msp::Monto, 10'000);
    msp.set(host::msp::Tasa_Int, 12);
    msp.set(host::msp::Tasa_Adic, 2);
    msp.set(host::msp::Per_I, 30);
    msp.set(host::msp::F_Ini_Int, ymd(2025, 1, 1));
    msp.set(host::msp::F_Ult_Int, ymd(2025, 12, 1));
    std::vector<hs::ConceptRow> own_rows;
    if (own) h.own_rows = &own_rows;

    charge::tarvo();

    Outcome o;
    for (const auto& r : own ? own_rows : hs::ConceptTable::instance().take()) {
      o.rows.push_back(r.bytes);
    }
    o.msp.assign(msp.bytes().begin(), msp.bytes().end());
    if (last) o.trace = trace_bytes(*last);
    o.balance_calls = balance_calls;
    o.setting_names = setting_names;
    h.own_rows = nullptr;
    return o;
  }
};

TEST_F(ShortWayTest, EveryWayPostsAndTracesTheSameBitForBit) {
  const Case cases[] = {
      {"12 entries, period method", 12, "N", 1200, -1, 0, false, "PR-1", 500},
      {"12 entries, elapsed-day method", 12, "D", 1200, -1, 0, false, "PR-1", 500},
      {"120 entries, period method", 120, "N", 12'000, -1, 0, false, "PR-1", 500},
      {"120 entries, elapsed-day method", 120, "D", 12'000, -1, 0, false, "PR-1", 500},
      {"360 entries, period method", 360, "N", 36'000, -1, 0, false, "PR-1", 500},
      {"360 entries, elapsed-day method", 360, "D", 36'000, -1, 0, false, "PR-1", 500},
      {"the installment's entry in the middle", 12, "N", 650, -1, 0, false, "PR-1", 500},
      {"capped at the balance", 12, "N", 1200, -1, 0, false, "PR-1", 40},
      {"no entry reaches the amortized principal", 12, "N", 5000, -1, 0, false, "PR-1", 500},
      {"a loan with no entries", 0, "N", 100, -1, 0, false, "PR-1", 500},
      {"a loan whose entries end early", 12, "N", 1200, 5, 0, false, "PR-1", 500},
      {"a schedule file that cannot be read", 12, "D", 1200, -1, 0, true, "PR-1", 500},
      {"more entries than one read holds", 12, "N", 1200, -1, 5, false, "PR-1", 500},
      {"360 entries, seven a read", 360, "D", 36'000, -1, 7, false, "PR-1", 500},
      {"the key with trailing blanks", 12, "N", 1200, -1, 0, false, "PR-1          ", 500},
      {"a key the entries cannot hold", 12, "N", 1200, -1, 0, false, "PR-1XXXXXXXXXX", 500},
      {"balance not positive", 12, "D", 1200, -1, 0, false, "PR-1", 0},
  };
  for (const Case& c : cases) {
    const Outcome reads = charge(c, false, false, false);
    ASSERT_FALSE(reads.trace.empty()) << c.name;
    for (const bool own : {false, true}) {
      EXPECT_EQ(charge(c, false, false, own), reads) << c.name << ", own rows " << own;
      EXPECT_EQ(charge(c, true, false, own), reads) << c.name << ", cep_loan, own rows " << own;
      EXPECT_EQ(charge(c, false, true, own), reads) << c.name << ", tab_n_rows, own rows " << own;
      EXPECT_EQ(charge(c, true, true, own), reads) << c.name << ", both, own rows " << own;
    }
  }
}

// The balance and the interest method handed over with the buffers: every way posts, writes
// and traces as the way that asks for them, and asks neither the balance nor the method.
TEST_F(ShortWayTest, TheBalanceAndMethodGivenWithTheBuffersAreNotAsked) {
  const Case cases[] = {
      {"12 entries, period method", 12, "N", 1200, -1, 0, false, "PR-1", 500},
      {"360 entries, elapsed-day method", 360, "D", 36'000, -1, 0, false, "PR-1", 500},
      {"the method in lower case, padded", 12, "n  ", 1200, -1, 0, false, "PR-1", 500},
      {"an empty method: elapsed-day", 12, "", 1200, -1, 0, false, "PR-1", 500},
      {"capped at the balance", 12, "D", 1200, -1, 0, false, "PR-1", 40},
      {"a loan with no entries", 0, "N", 100, -1, 0, false, "PR-1", 500},
      {"a schedule file that cannot be read", 12, "D", 1200, -1, 0, true, "PR-1", 500},
      {"balance not positive", 12, "N", 1200, -1, 0, false, "PR-1", 0},
      {"balance not a number", 12, "N", 1200, -1, 0, false, "PR-1", std::nan("")},
  };
  for (const Case& c : cases) {
    Outcome asked = charge(c, false, false, false);
    ASSERT_FALSE(asked.trace.empty()) << c.name;
    std::erase(asked.setting_names, "MSP:TpCalcInt");
    asked.balance_calls.clear();
    // Each short-way entry on or off, apart: given works without either.
    for (const bool packed : {false, true}) {
      for (const bool at_once : {false, true}) {
        for (const bool own : {false, true}) {
          EXPECT_EQ(charge(c, packed, at_once, own, true), asked)
              << c.name << ", cep_loan " << packed << ", tab_n_rows " << at_once << ", own rows "
              << own;
        }
      }
    }
  }
}

// The short way neither opens nor reads the schedule file, nor touches its CEP buffer.
TEST_F(ShortWayTest, TheScheduleFileIsNeitherOpenedNorRead) {
  SetUp();
  h.offer_cep_loan = h.offer_tab_n_rows = true;
  schedule("PR-1", {{100, 120}, {100, 130}});
  msp.set(host::msp::Amortizado, 200);
  std::array<std::uint8_t, host::cep::kSize> before{};
  before.fill(0xA5);
  std::memcpy(h.cep().mutable_bytes().data(), before.data(), before.size());
  EXPECT_EQ(run(), (std::vector<Row>{{"C100", 130}}));
  EXPECT_EQ(h.schedule().opens(), 0);
  EXPECT_EQ(h.schedule().closes(), 0);
  EXPECT_EQ(h.schedule().reads(), 0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), h.cep().bytes().begin()));
  EXPECT_EQ(work().entradas, 2);
}

// The loan's entries are asked for where the walk would seek them: a loan whose balance means
// nothing to charge is not walked, and its entries are not asked for.
TEST_F(ShortWayTest, APaidOffLoansEntriesAreNotAskedFor) {
  const struct {
    const char* name;
    double balance;
    int lookups;
  } cases[] = {{"a balance to charge", 500, 1}, {"paid off", 0, 0}, {"owed back", -10, 0}};
  for (const auto& c : cases) {
    SetUp();
    h.offer_cep_loan = h.offer_tab_n_rows = true;
    schedule("PR-1", {{100, 120}, {100, 130}});
    msp.set(host::msp::Amortizado, 200);
    balances = {c.balance};
    run();
    EXPECT_EQ(h.schedule().lookups(), c.lookups) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::testing
