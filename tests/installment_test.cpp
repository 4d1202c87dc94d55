#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "charge_fixture.h"
#include "host/cep.h"

namespace tarvo::testing {
namespace {

using P = std::pair<double, double>;

class InstallmentTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    cmp.set(host::cmp::Cpt_Int, "");  // the installment alone
    cmp.set(host::cmp::Cpt_Adic, "");
    // Neighbouring loans, so that positioning and the end of the loan's entries matter.
    schedule("PR-0", {P{1000, 7}});
    schedule("PR-2", {P{0, 9}});
  }
};

// The entry at which the running principal first reaches MSP:Amortizado.
TEST_F(InstallmentTest, WalkPicksTheEntryThatReachesAmortizado) {
  struct Case {
    const char* name;
    double amortizado;
    double expected_cuota;
    double expected_cap_acum;
  };
  const Case cases[] = {
      {"exactly the second", 200, 20, 200}, {"within the third", 250, 30, 300},
      {"past the last", 301, 0, 300},       {"nothing amortized yet", 0, 10, 100},
      {"a negative total", -5, 10, 100},
  };
  for (const auto& c : cases) {
    SetUp();
    schedule("PR-1", {P{100, 10}, P{100, 20}, P{100, 30}});
    msp.set(host::msp::Amortizado, c.amortizado);
    const auto rows = run();
    EXPECT_EQ(work().cuota, c.expected_cuota) << c.name;
    EXPECT_EQ(work().cap_acum, c.expected_cap_acum) << c.name;
    if (c.expected_cuota > 0) {
      EXPECT_EQ(rows, (std::vector<Row>{{"C100", c.expected_cuota}})) << c.name;
    } else {
      EXPECT_TRUE(rows.empty()) << c.name;
    }
  }
}

TEST_F(InstallmentTest, NegativePrincipalsAreAddedAsTheyAre) {
  schedule("PR-1", {P{100, 10}, P{-50, 20}, P{100, 30}});
  msp.set(host::msp::Amortizado, 100);
  run();
  EXPECT_EQ(work().cuota, 10);
  msp.set(host::msp::Amortizado, 120);
  run();
  EXPECT_EQ(work().cuota, 30);
  EXPECT_EQ(work().cap_acum, 150);
}

TEST_F(InstallmentTest, CappedAtTheBalanceAndKeptWhenNotPositive) {
  struct Case {
    const char* name;
    double balance, entry_cuota, expected_cuota;
    bool appended;
  };
  const Case cases[] = {
      {"balance below the installment", 80, 120, 80, true},
      {"installment below the balance", 500, 120, 120, true},
      {"installment 0", 500, 0, 0, false},
      {"negative installment stays for the interest routines", 500, -15, -15, false},
  };
  for (const auto& c : cases) {
    SetUp();
    balances = {c.balance};
    schedule("PR-1", {P{100, c.entry_cuota}});
    const auto rows = run();
    EXPECT_EQ(work().cuota, c.expected_cuota) << c.name;
    EXPECT_EQ(rows.size(), c.appended ? 1u : 0u) << c.name;
  }
}

// Failed reads of any kind end the walk quietly: no installment.
TEST_F(InstallmentTest, FailedReadsFindNoInstallment) {
  struct Case {
    const char* name;
    bool fail_open;
    int fail_read_from;
  };
  const Case cases[] = {
      {"no entries for the loan", false, -1},
      {"file did not open", true, -1},
      {"first read fails", false, 0},
      {"read fails mid-walk", false, 1},
  };
  for (const auto& c : cases) {
    SetUp();
    if (std::string_view(c.name) != "no entries for the loan") {
      schedule("PR-1", {P{100, 10}, P{100, 20}});
    }
    msp.set(host::msp::Amortizado, 150);
    h.schedule().fail_open = c.fail_open;
    h.schedule().fail_read_from = c.fail_read_from;
    EXPECT_TRUE(run().empty()) << c.name;
    EXPECT_EQ(work().cuota, 0) << c.name;
    EXPECT_EQ(h.schedule().opens(), 1) << c.name;
    EXPECT_EQ(h.schedule().closes(), 1) << c.name;
  }
}

// The entry's key holds 12 characters: a loan key with more than trailing spaces past them
// never matches its cut copy.
TEST_F(InstallmentTest, LoanKeysLongerThanTwelveCharacters) {
  schedule("PR-123456789X", {P{100, 10}});
  msp.set(host::msp::Prestamo, "PR-123456789X");
  EXPECT_TRUE(run().empty());

  SetUp();
  schedule("PR-123456789", {P{100, 10}});
  msp.set(host::msp::Prestamo, "PR-123456789    ");
  EXPECT_EQ(run(), (std::vector<Row>{{"C100", 10}}));
}

// A host hands the entries over in runs of any length: wherever a run ends (before the
// chosen entry, on it, on the loan's last entry, before a failed read), the call finds what
// reading one entry at a time finds, and leaves the same entry in the CEP buffer.
TEST_F(InstallmentTest, RunsOfAnyLengthReadAsOneEntryAtATime) {
  struct Case {
    const char* name;
    double amortizado;
    int fail_read_from;
    double buffer_cuota;  // CEP:Cuota of the entry the buffer is left holding
  };
  constexpr double kCleared = std::numeric_limits<double>::lowest();  // no entry read
  const Case cases[] = {
      {"the first entry", 50, -1, 11},
      {"the second entry", 200, -1, 12},
      {"the fourth entry", 400, -1, 14},
      {"the last entry", 500, -1, 15},
      {"past the last entry: the next loan's", 900, -1, 9},
      {"a read fails after three entries", 450, 3, 13},
      {"the first read fails", 50, 0, kCleared},
  };
  struct Seen {
    std::vector<Row> rows;
    double cuota, cap_acum;
    std::int32_t entradas, motivo;
    std::array<std::uint8_t, host::cep::kSize> cep;
    bool operator==(const Seen&) const = default;
  };
  for (const auto& c : cases) {
    std::optional<Seen> one_at_a_time;
    for (const std::size_t run_length :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{0}}) {
      SetUp();
      schedule("PR-1", {P{100, 11}, P{100, 12}, P{100, 13}, P{100, 14}, P{100, 15}});
      msp.set(host::msp::Amortizado, c.amortizado);
      h.schedule().fail_read_from = c.fail_read_from;
      h.schedule().max_run = run_length;
      Seen seen{run(), work().cuota, work().cap_acum, work().entradas, work().motivo_cuota, {}};
      std::copy_n(h.cep().bytes().data(), host::cep::kSize, seen.cep.begin());
      EXPECT_EQ(h.cep().get(host::cep::Cuota), c.buffer_cuota)
          << c.name << ", runs of " << run_length;
      if (!one_at_a_time) {
        one_at_a_time = seen;
        continue;
      }
      EXPECT_TRUE(seen == *one_at_a_time) << c.name << ", runs of " << run_length;
    }
  }
}

// The walk leaves the CEP buffer holding the last entry read.
TEST_F(InstallmentTest, BufferHoldsTheLastEntryRead) {
  schedule("PR-1", {P{100, 10}});
  msp.set(host::msp::Amortizado, 500);
  run();
  EXPECT_EQ(h.cep().get(host::cep::Prestamo), "PR-2");
  EXPECT_EQ(h.cep().get(host::cep::Cuota), 9);
}

}  // namespace
}  // namespace tarvo::testing
