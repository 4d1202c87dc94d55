#include <gtest/gtest.h>

#include <array>
#include <limits>

#include "charge_fixture.h"
#include "host/cep.h"
#include "host/tab_n.h"

namespace tarvo::testing {
namespace {

using P = std::pair<double, double>;

class ProcedureTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    schedule("PR-1", {P{100, 120}});
    msp.set(host::msp::Tasa_Int, 12);
    msp.set(host::msp::Tasa_Adic, 2);
    msp.set(host::msp::Monto, 500);
    settings["MSP:TpCalcInt"] = "N";
  }
};

// A balance that is not positive ends the call before anything is computed or written.
TEST_F(ProcedureTest, BalanceNotPositiveAppendsAndWritesNothing) {
  for (double balance : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    SetUp();
    settings["MSP:TpCalcInt"] = "D";  // the method that would write back into MSP
    balances = {balance, 500.0};
    const std::array<std::uint8_t, host::msp::kSize> before = [&] {
      std::array<std::uint8_t, host::msp::kSize> b;
      std::copy_n(msp.bytes().begin(), b.size(), b.begin());
      return b;
    }();
    EXPECT_TRUE(run().empty()) << balance;
    EXPECT_TRUE(std::equal(before.begin(), before.end(), msp.bytes().begin()));
    EXPECT_EQ(balance_calls.size(), 1u);
    EXPECT_TRUE(setting_names.empty());
    EXPECT_EQ(h.schedule().opens(), 1);
    EXPECT_EQ(h.schedule().closes(), 1);
    ASSERT_TRUE(last.has_value());  // the trace still sees the call
  }
}

TEST_F(ProcedureTest, AllThreeRowsInOrderAndEachCallOpensAndClosesOnce) {
  EXPECT_EQ(run(), (std::vector<Row>{{"C100", 120}, {"C101", 5}, {"C102", 0.31}}));
  EXPECT_EQ(h.schedule().opens(), 1);
  EXPECT_EQ(h.schedule().closes(), 1);
  EXPECT_EQ(balance_calls, (std::vector<std::string>(3, "PR-1|C100")));
}

// Which concepts apply: interest needs a concept and mode A or V (case-sensitive), the
// additional charge a concept and a positive rate.
TEST_F(ProcedureTest, WhichConceptsApply) {
  struct Case {
    const char* name;
    const char* cpt_int;
    const char* tp_int;
    const char* cpt_adic;
    double tasa_adic;
    std::vector<std::string> concepts;
  };
  const Case cases[] = {
      {"all", "C101", "A", "C102", 2, {"C100", "C101", "C102"}},
      {"mode V", "C101", "V", "C102", 2, {"C100", "C101", "C102"}},
      {"mode A with a space", "C101", "A ", "C102", 2, {"C100", "C101", "C102"}},
      {"lower-case a", "C101", "a", "C102", 2, {"C100", "C102"}},
      {"other mode", "C101", "B", "C102", 2, {"C100", "C102"}},
      {"no mode", "C101", "", "C102", 2, {"C100", "C102"}},
      {"blank interest concept", "  ", "A", "C102", 2, {"C100", "C102"}},
      {"blank charge concept", "C101", "A", "", 2, {"C100", "C101"}},
      {"charge rate 0", "C101", "A", "C102", 0, {"C100", "C101"}},
  };
  for (const auto& c : cases) {
    SetUp();
    cmp.set(host::cmp::Cpt_Int, c.cpt_int);
    msp.set(host::msp::Tp_Int, c.tp_int);
    cmp.set(host::cmp::Cpt_Adic, c.cpt_adic);
    msp.set(host::msp::Tasa_Adic, c.tasa_adic);
    std::vector<std::string> got;
    for (const auto& r : run()) got.push_back(r.concept_code);
    EXPECT_EQ(got, c.concepts) << c.name;
  }
}

// With no interest concept the elapsed-day method never runs, so MSP is not written back.
TEST_F(ProcedureTest, BlankInterestConceptSkipsTheWriteBacks) {
  settings["MSP:TpCalcInt"] = "D";
  cmp.set(host::cmp::Cpt_Int, "");
  msp.set(host::msp::F_Ini_Int, ymd(2026, 1, 1));
  run();
  EXPECT_TRUE(msp.get(host::msp::F_Ult_Int).empty());
  EXPECT_EQ(msp.get(host::msp::Per_I), 0);
}

// Concept codes are cut to the row's 4 characters; the bytes of the row buffer the plug-in
// does not own stay as they were, so every row carries the same bytes there.
TEST_F(ProcedureTest, RowsCarryCutConceptsAndLeaveOtherBytes) {
  cmp.set(host::cmp::Cpt_Cuota, "C100999");
  auto row = hs::ConceptTable::instance().row_buffer();
  std::fill(row.begin(), row.end(), 0x5A);
  charge::tarvo();
  const auto rows = hs::ConceptTable::instance().take();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].concept_code(), "C100");
  auto inside = [](auto f, std::size_t i) { return i >= f.offset && i < f.offset + f.size; };
  for (const auto& r : rows) {
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
      if (inside(host::tab_n::Concepto, i) || inside(host::tab_n::Valor, i)) continue;
      EXPECT_EQ(r.bytes[i], 0x5A) << i;
    }
  }
}

// Amounts that are not finite are never posted.
TEST_F(ProcedureTest, AmountsThatAreNotFiniteAreNotAppended) {
  const double inf = std::numeric_limits<double>::infinity();
  tnm.set(host::tnm::Divisor, 0);  // the charge divides by it
  h.schedule().clear_entries();
  schedule("PR-1", {P{100, std::numeric_limits<double>::quiet_NaN()}});
  balances = {inf};
  EXPECT_EQ(run(), (std::vector<Row>{}));
  EXPECT_EQ(work().cargo, inf);
}

}  // namespace
}  // namespace tarvo::testing
