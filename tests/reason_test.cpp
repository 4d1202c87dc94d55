// Why each concept was or was not posted, as the trace tells the host: one case per reason,
// each a small change to a loan that posts all three rows.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "charge_fixture.h"

namespace tarvo::testing {
namespace {

using P = std::pair<double, double>;

// The base loan for each case. Its two schedule entries carry 100 of capital each, and Amortizado
// lies between their running totals of 100 and 200, so the walk has to pass the first entry to
// find its installment.
class ReasonTest : public ChargeTest {
 protected:
  // Called by gtest before each test and again by the tests themselves between runs. A field that
  // a case changes but that is not set here, such as Cpt_Int, relies on ChargeTest::SetUp to
  // restore it.
  void SetUp() override {
    ChargeTest::SetUp();
    schedule("PR-1", {P{100, 120}, P{100, 130}});
    msp.set(host::msp::Amortizado, 150);
    msp.set(host::msp::Tasa_Int, 12);
    msp.set(host::msp::Tasa_Adic, 2);
    msp.set(host::msp::Monto, 500);
    settings["MSP:TpCalcInt"] = "N";
  }
};

constexpr std::int32_t kCharged = TARVO_REASON_CHARGED;

// Apart from the two balance cases, which stop all three concepts, a case withholds at most one
// concept; the others must still say charged, so a reason that spills over to a neighbour fails
// here.
TEST_F(ReasonTest, EachConceptSaysWhy) {
  // NaN compares false with everything, so a check written as balance <= 0 would let it through.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    // Runs after SetUp and before run(), so it edits a fresh loan.
    std::function<void()> change;
    std::int32_t cuota, interes, cargo;
  };
  const Case cases[] = {
      {"all charged", [] {}, kCharged, kCharged, kCharged},
      {"balance 0", [&] { balances = {0}; }, TARVO_REASON_BALANCE_NOT_POSITIVE,
       TARVO_REASON_BALANCE_NOT_POSITIVE, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"balance NaN", [&] { balances = {nan}; }, TARVO_REASON_BALANCE_NOT_POSITIVE,
       TARVO_REASON_BALANCE_NOT_POSITIVE, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"walk runs out", [&] { msp.set(host::msp::Amortizado, 201); }, TARVO_REASON_NO_ENTRY,
       kCharged, kCharged},
      {"no entries", [&] { msp.set(host::msp::Prestamo, "PR-2"); }, TARVO_REASON_NO_ENTRY, kCharged,
       kCharged},
      {"entry installment 0",
       [&] {
         h.schedule().clear_entries();
         // Capital 200 covers the 150 in one entry, so the reason comes from the installment and
         // not from a walk that runs out.
         schedule("PR-1", {P{200, 0}});
       },
       TARVO_REASON_ENTRY_NOT_POSITIVE, kCharged, kCharged},
      {"entry installment NaN",
       [&] {
         h.schedule().clear_entries();
         schedule("PR-1", {P{200, nan}});
       },
       TARVO_REASON_NOT_FINITE, kCharged, kCharged},
      {"mode other than A or V", [&] { msp.set(host::msp::Tp_Int, "a"); }, kCharged,
       TARVO_REASON_NO_INTEREST, kCharged},
      {"interest concept blank", [&] { cmp.set(host::cmp::Cpt_Int, " "); }, kCharged,
       TARVO_REASON_CONCEPT_BLANK, kCharged},
      {"interest rate 0", [&] { msp.set(host::msp::Tasa_Int, 0); }, kCharged,
       TARVO_REASON_NOT_POSITIVE, kCharged},
      {"mode V takes it to 0",
       [&] {
         // 5 - Round((500 - 5) x 12 / 100 / 360 x 31) = 5 - Round(5.115) = 0
         msp.set(host::msp::Tp_Int, "V");
         // The 5.115 rounds to 5, which brings the interest to exactly 0: zero already counts as
         // not positive.
         h.schedule().clear_entries();
         schedule("PR-1", {P{200, 600}});
       },
       kCharged, TARVO_REASON_NOT_POSITIVE, kCharged},
      {"elapsed, not yet due",
       [&] {
         settings["MSP:TpCalcInt"] = "D";
         // One day later than in the due case below, with the same period of 30: the pair pins the
         // boundary to the day.
         msp.set(host::msp::F_Ult_Int, ymd(2026, 1, 2));
         msp.set(host::msp::Per_I, 30);
       },
       kCharged, TARVO_REASON_NOT_DUE, kCharged},
      {"elapsed, no last interest date", [&] { settings["MSP:TpCalcInt"] = "D"; }, kCharged,
       TARVO_REASON_NO_LAST_DATE, kCharged},
      {"elapsed, due",
       [&] {
         settings["MSP:TpCalcInt"] = "D";
         msp.set(host::msp::F_Ult_Int, ymd(2026, 1, 1));
         msp.set(host::msp::Per_I, 30);
       },
       kCharged, kCharged, kCharged},
      {"additional concept blank", [&] { cmp.set(host::cmp::Cpt_Adic, ""); }, kCharged, kCharged,
       TARVO_REASON_CONCEPT_BLANK},
      {"additional rate 0", [&] { msp.set(host::msp::Tasa_Adic, 0); }, kCharged, kCharged,
       TARVO_REASON_NO_RATE},
      {"amount equal to the minimum", [&] { cmp.set(host::cmp::Monto_Min, 500); }, kCharged,
       kCharged, TARVO_REASON_NOT_ABOVE_MINIMUM},
      {"balance 0 when the charge fetches it",
       [&] {
         // Balances are used up in the order of the fetches: installment, interest, additional
         // charge.
         balances = {500, 500, 0};
       },
       kCharged, kCharged, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"divisor 0", [&] { tnm.set(host::tnm::Divisor, 0); }, kCharged, kCharged,
       TARVO_REASON_NOT_FINITE},
      {"payroll factor below 0", [&] { tnm.set(host::tnm::Factor, -1); }, kCharged, kCharged,
       TARVO_REASON_NOT_POSITIVE},
      {"interest balance infinite",
       [&] {
         balances = {500, inf, 500};
       },
       kCharged, TARVO_REASON_NOT_FINITE, kCharged},
  };
  for (const Case& c : cases) {
    // gtest runs SetUp once per test, not per case; without this call one case's change would leak
    // into the next.
    SetUp();
    c.change();
    run();
    ASSERT_TRUE(last.has_value()) << c.name;
    EXPECT_EQ(work().motivo_cuota, c.cuota) << c.name;
    EXPECT_EQ(work().motivo_int, c.interes) << c.name;
    EXPECT_EQ(work().motivo_adic, c.cargo) << c.name;
  }
}

// The figures the trace gives are those that made each amount.
TEST_F(ReasonTest, FiguresOfTheWalkAndTheInterest) {
  msp.set(host::msp::Tp_Int, "V");
  balances = {500, 500, 500};
  const std::vector<Row> rows = run();
  // Second entry: 100 + 100 >= 150. Factor 12 / 100 / 360 x 31.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(work().entradas, 2);
  EXPECT_EQ(work().cuota_entrada, 130);
  EXPECT_EQ(work().saldo_cuota, 500);
  EXPECT_EQ(work().metodo_int, 1);
  EXPECT_EQ(work().saldo_int, 500);
  // Compared for exact equality, so the order of the operations matters: another order may differ
  // in the last bit.
  const double factor = 12.0 / 100 / 360 * 31;
  EXPECT_EQ(work().factor, factor);
  EXPECT_EQ(work().interes_bruto, 5);  // Round(500 x 0.010333)
  EXPECT_EQ(work().rebaja_v, 1);       // Round((130 - 5) x 0.010333)
  // 5 - 1 = 4 is posted.
  EXPECT_EQ(rows[1].amount, work().interes_bruto - work().rebaja_v);

  SetUp();
  settings["MSP:TpCalcInt"] = "D";
  msp.set(host::msp::Tp_Int, "V");
  msp.set(host::msp::F_Ult_Int, ymd(2025, 12, 1));
  msp.set(host::msp::Per_I, 30);
  const std::vector<Row> elapsed = run();
  ASSERT_EQ(elapsed.size(), 3u);
  EXPECT_EQ(work().metodo_int, 2);
  EXPECT_EQ(work().saldo_int, 500 - 130);  // mode V: the installment off the base
  EXPECT_EQ(elapsed[1].amount, work().interes_bruto);
  // The installment already came off the base, so nothing is deducted a second time.
  EXPECT_EQ(work().rebaja_v, 0);
}

}  // namespace
}  // namespace tarvo::testing
