/*
 * Checks the additional charge on a loan, posted as concept C102. The fixture sets an amount, a
 * rate and a day count; each test changes some inputs, scripts the balances and reads back the
 * rows or the working record.
 */
#include <gtest/gtest.h>

#include "charge_fixture.h"

namespace tarvo::testing {
namespace {

class AdditionalChargeTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    cmp.set(host::cmp::Cpt_Int, "");  // the charge alone
    msp.set(host::msp::Monto, 500);
    msp.set(host::msp::Tasa_Adic, 2);
    tnm.set(host::tnm::Max_Dias, 30);
  }
};

TEST_F(AdditionalChargeTest, Charge) {
  struct Case {
    const char* name;
    double monto, monto_min, max_dias, factor, divisor;
    double second_balance;
    double expected;  // 0: no row
  };
  // The charge scales with factor/divisor and with days: 0.3 * 3 / 2 = 0.45, and 15 days instead
  // of 30 halve it to 0.15.
  const Case cases[] = {
      {"rate 2 on 500 for 30 days", 500, 0, 30, 1, 1, 500, 0.3},
      {"payroll type scales it", 500, 0, 30, 3, 2, 500, 0.45},
      {"fewer days lower it", 500, 0, 15, 1, 1, 500, 0.15},
      {"amount equal to the minimum", 500, 500, 30, 1, 1, 500, 0},
      {"amount just above the minimum", 500, 499.99, 30, 1, 1, 500, 0.3},
      {"balance gone by now", 500, 0, 30, 1, 1, 0, 0},
      {"divisor 0 posts nothing", 500, 0, 30, 1, 0, 500, 0},
      {"negative factor posts nothing", 500, 0, 30, -1, 1, 500, 0},
  };
  for (const auto& c : cases) {
    // Puts the inputs back, so no case inherits the previous one's.
    SetUp();
    msp.set(host::msp::Monto, c.monto);
    cmp.set(host::cmp::Monto_Min, c.monto_min);
    tnm.set(host::tnm::Max_Dias, c.max_dias);
    tnm.set(host::tnm::Factor, c.factor);
    tnm.set(host::tnm::Divisor, c.divisor);
    balances = {500, c.second_balance};
    const auto rows = run();
    if (c.expected > 0) {
      // Must stop here on a mismatch, since rows[0] is read next; later cases then go unrun.
      ASSERT_EQ(rows.size(), 1u) << c.name;
      EXPECT_EQ(rows[0].concept_code, "C102") << c.name;
      EXPECT_DOUBLE_EQ(rows[0].amount, c.expected) << c.name;
    } else {
      EXPECT_TRUE(rows.empty()) << c.name;
    }
  }
}

// The amount test comes before the balance query; the balance is taken as it comes.
TEST_F(AdditionalChargeTest, AmountTestComesFirst) {
  // 500 is below 1000, so the second balance is never asked for and dias stays 0.
  cmp.set(host::cmp::Monto_Min, 1000);
  run();
  EXPECT_EQ(balance_calls.size(), 1u);
  EXPECT_EQ(work().dias, 0);

  SetUp();
  balances = {500, 0.4};
  run();
  EXPECT_EQ(balance_calls.size(), 2u);
  EXPECT_EQ(work().saldo, 0.4);  // no deduction, no rounding
  EXPECT_EQ(work().dias, 30);
}

}  // namespace
}  // namespace tarvo::testing
