#include <gtest/gtest.h>

#include "charge_fixture.h"

namespace tarvo::testing {
namespace {

using P = std::pair<double, double>;

class ElapsedInterestTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    cmp.set(host::cmp::Cpt_Adic, "");
    msp.set(host::msp::Tasa_Int, 36);
    msp.set(host::msp::Amortizado, 1e9);  // no installment unless a test gives one
    settings["MSP:TpCalcInt"] = "D";
  }
  void last_interest(host::StoredDate d, std::int32_t per_i) {
    msp.set(host::msp::F_Ult_Int, d);
    msp.set(host::msp::Per_I, per_i);
  }
};

// Due once the last interest date plus the interest period reaches the end of the period,
// with the days a February lacks granted.
TEST_F(ElapsedInterestTest, DueTest) {
  struct Case {
    const char* name;
    host::StoredDate last_interest;
    std::int32_t per_i;
    host::StoredDate first, last;
    bool due;
    std::int32_t dias_exc;
  };
  const Case cases[] = {
      {"exactly due", ymd(2026, 1, 1), 30, ymd(2026, 1, 1), ymd(2026, 1, 31), true, 0},
      {"a day short", ymd(2026, 1, 2), 30, ymd(2026, 1, 1), ymd(2026, 1, 31), false, 0},
      {"28 February grants 2", ymd(2026, 1, 30), 30, ymd(2026, 2, 1), ymd(2026, 2, 28), true, 2},
      {"28 February, 32 days", ymd(2026, 1, 30), 32, ymd(2026, 2, 1), ymd(2026, 2, 28), false, 2},
      {"29 February grants 1", ymd(2024, 1, 31), 30, ymd(2024, 2, 1), ymd(2024, 2, 29), true, 1},
      {"27 February grants none", ymd(2026, 1, 28), 30, ymd(2026, 2, 1), ymd(2026, 2, 27), true, 0},
      {"huge period cannot overflow", ymd(2026, 1, 1), 2147483647, ymd(2026, 1, 1),
       ymd(2026, 1, 31), false, 0},
      {"negative period", ymd(2026, 1, 1), -2147483647 - 1, ymd(2026, 1, 1), ymd(2026, 1, 31), true,
       0},
  };
  for (const auto& c : cases) {
    SetUp();
    last_interest(c.last_interest, c.per_i);
    period(c.first, c.last);
    const auto rows = run();
    EXPECT_EQ(!rows.empty(), c.due) << c.name;
    EXPECT_EQ(work().dias_exc, c.dias_exc) << c.name;
    // The trace tells the host whether it was due, and so whether FinInt means anything.
    EXPECT_EQ(work().int_due, c.due ? 1 : 0) << c.name;
    EXPECT_EQ(work().fin_int > 0, c.due) << c.name;
    EXPECT_EQ(setting_names.back() == "MSPDEBUGINT", !c.due) << c.name;
  }
}

// Days of interest: actual over the actual year for basis J, else 30/360 with no
// end-of-month adjustment.
TEST_F(ElapsedInterestTest, DayCount) {
  struct Case {
    const char* name;
    const char* base_int;
    host::StoredDate last_interest, first, last;
    double dias_int, base_anio;
  };
  const Case cases[] = {
      {"30/360 31 Jan to 28 Feb", "C", ymd(2026, 1, 31), ymd(2026, 2, 1), ymd(2026, 2, 28), 27,
       360},
      {"30/360 15 Jan to 15 Feb", "C", ymd(2026, 1, 15), ymd(2026, 2, 1), ymd(2026, 2, 15), 30,
       360},
      {"30/360 1 Dec to 1 Jan", "C", ymd(2025, 12, 1), ymd(2026, 1, 1), ymd(2026, 1, 1), 30, 360},
      {"actual, leap February", "J", ymd(2024, 1, 31), ymd(2024, 2, 1), ymd(2024, 2, 29), 29, 366},
      {"actual, common year", "J", ymd(2026, 1, 1), ymd(2026, 1, 1), ymd(2026, 1, 31), 30, 365},
  };
  for (const auto& c : cases) {
    SetUp();
    msp.set(host::msp::Base_Int, c.base_int);
    last_interest(c.last_interest, 1);
    period(c.first, c.last);
    run();
    EXPECT_EQ(work().dias_int, c.dias_int) << c.name;
    EXPECT_EQ(work().base_anio, c.base_anio) << c.name;
    EXPECT_DOUBLE_EQ(work().factor, 36.0 / 100 / c.base_anio * c.dias_int) << c.name;
  }
}

TEST_F(ElapsedInterestTest, InterestStopsWhereTheCappedPeriodEnds) {
  tnm.set(host::tnm::Max_Dias, 30);
  period(ymd(2026, 3, 1), ymd(2026, 3, 31));
  last_interest(ymd(2026, 2, 28), 30);
  msp.set(host::msp::Base_Int, "J");
  run();
  EXPECT_EQ(work().fin_int, calc::load_date(ymd(2026, 3, 30)));
  EXPECT_EQ(work().dias_int, 30);
}

// A period day count capped below the days since the last interest date ends the interest
// before it started: a corrupt TNM:Max_Dias far below 0 puts the end millions of years back,
// where the 30/360 count takes the exact calendar parts of that far day. Days of interest below
// 0 charge nothing, also on a balance left below 0 by CMP:Desc_Saldo (the product of two
// negatives would otherwise be posted).
TEST_F(ElapsedInterestTest, InterestEndingBeforeTheLastInterestDateChargesNothing) {
  struct Case {
    const char* name;
    double max_dias;
    const char* base_int;
    host::StoredDate last_interest;
    double desc_saldo;
    double fin_int, dias_int;
  };
  const Case cases[] = {
      {"just before the year -32767, 30/360", -12707883, "C", ymd(2026, 1, 1), 0, -11968267,
       -12525481},
      {"year -52733, 30/360", -20000000, "C", ymd(2026, 1, 1), 0, -19260384, -19712931},
      {"year -52733, 30/360, balance below 0", -20000000, "C", ymd(2026, 1, 1), 200, -19260384,
       -19712931},
      {"year -52733, actual days", -20000000, "J", ymd(2026, 1, 1), 200, -19260384, -20000001},
      {"cap past the long range, 30/360", -1e12, "C", ymd(2026, 1, 1), 0, -2146744032, -2116659789},
      {"cap past the long range, balance below 0", -1e12, "C", ymd(2026, 1, 1), 200, -2146744032,
       -2116659789},
      {"cap 0, last interest inside the period", 0, "C", ymd(2026, 1, 10), 200, 739616, -9},
  };
  for (const auto& c : cases) {
    SetUp();
    balances = {100};
    tnm.set(host::tnm::Max_Dias, c.max_dias);
    msp.set(host::msp::Base_Int, c.base_int);
    cmp.set(host::cmp::Desc_Saldo, c.desc_saldo);
    last_interest(c.last_interest, 1);
    EXPECT_TRUE(run().empty()) << c.name;
    EXPECT_EQ(work().saldo, 100 - c.desc_saldo) << c.name;
    EXPECT_EQ(work().fin_int, c.fin_int) << c.name;
    EXPECT_EQ(work().dias_int, c.dias_int) << c.name;
    EXPECT_EQ(work().interes, 0) << c.name;
  }
}

// Mode V takes the installment off the base, with no test on its sign, unlike the period
// method.
TEST_F(ElapsedInterestTest, ModeV) {
  struct Case {
    const char* name;
    double balance, entry_cuota, expected_saldo, expected_interes;
  };
  // Rate 120, 30/360 over 30 days: factor 0.1.
  const Case cases[] = {
      {"installment off the base", 1000, 500, 500, 50},
      {"negative installment adds to it", 1000, -100, 1100, 110},
  };
  for (const auto& c : cases) {
    SetUp();
    msp.set(host::msp::Tasa_Int, 120);
    msp.set(host::msp::Tp_Int, "V");
    msp.set(host::msp::Amortizado, 0);
    schedule("PR-1", {P{100, c.entry_cuota}});
    balances = {c.balance};
    last_interest(ymd(2026, 1, 1), 30);
    run();
    EXPECT_EQ(work().saldo, c.expected_saldo) << c.name;
    EXPECT_EQ(work().interes, c.expected_interes) << c.name;
  }
}

// The loan buffer is completed before the due test, whether or not interest is due.
TEST_F(ElapsedInterestTest, WriteBacks) {
  struct Case {
    const char* name;
    host::StoredDate ini, ult;
    std::int32_t per_i;
    host::StoredDate expected_ult;
    std::int32_t expected_per_i;
    bool due;
  };
  const Case cases[] = {
      {"both set: untouched", ymd(2025, 6, 1), ymd(2026, 1, 1), 7, ymd(2026, 1, 1), 7, true},
      {"last interest from first interest", ymd(2026, 1, 1), {}, 30, ymd(2026, 1, 1), 30, true},
      {"period from the day count", ymd(2026, 1, 1), ymd(2026, 1, 1), 0, ymd(2026, 1, 1), 31,
       false},
      {"written though not due", ymd(2026, 1, 20), {}, 0, ymd(2026, 1, 20), 31, false},
      {"invalid last interest counts as none", ymd(2026, 1, 1), host::StoredDate{31, 13, 2025}, 30,
       ymd(2026, 1, 1), 30, true},
  };
  for (const auto& c : cases) {
    SetUp();
    msp.set(host::msp::F_Ini_Int, c.ini);
    last_interest(c.ult, c.per_i);
    const auto rows = run();
    EXPECT_EQ(msp.get(host::msp::F_Ult_Int), c.expected_ult) << c.name;
    EXPECT_EQ(msp.get(host::msp::Per_I), c.expected_per_i) << c.name;
    EXPECT_EQ(!rows.empty(), c.due) << c.name;
  }
}

// A loan with no interest date at all has never started bearing interest: not due, though
// the period is written back and the balance fetched as usual.
TEST_F(ElapsedInterestTest, NoInterestDateAtAllIsNotDue) {
  settings["MSPDEBUGINT"] = "S";
  EXPECT_TRUE(run().empty());
  EXPECT_TRUE(msp.get(host::msp::F_Ult_Int).empty());
  EXPECT_EQ(msp.get(host::msp::Per_I), 31);
  EXPECT_EQ(balance_calls.size(), 2u);
  EXPECT_EQ(work().interes, 0);
  EXPECT_EQ(work().int_due, 0);
  ASSERT_EQ(halts.size(), 1u);
  EXPECT_EQ(halts[0],
            "Prestamo PR-1 empleado E-17 Intereses No Generados  MSP:F_Ult_Int  + MSP:Per_I 31 "
            "Mayor que CPR:F_Fin 31.01.2026 +  DiasExc# 0");
}

// The diagnostic: a halt message only when "MSPDEBUGINT" is S.
TEST_F(ElapsedInterestTest, NotDueDiagnostic) {
  struct Case {
    const char* value;  // nullptr: absent
    bool halts;
    const char* debug_int;
  };
  const Case cases[] = {{"S", true, "S   "},        {"s  ", true, "s   "}, {"0", false, "0   "},
                        {nullptr, false, "0   "},   {" S", false, " S  "}, {"SI", false, "SI  "},
                        {"Si mismo", false, "Si m"}};
  for (const auto& c : cases) {
    SetUp();
    if (c.value) settings["MSPDEBUGINT"] = c.value;
    msp.set(host::msp::Empleado, "E-17   ");
    msp.set(host::msp::Prestamo, "PR-1  ");
    last_interest(ymd(2026, 1, 2), 30);
    run();
    EXPECT_EQ(halts.size(), c.halts ? 1u : 0u) << (c.value ? c.value : "(absent)");
    EXPECT_STREQ(work().debug_int, c.debug_int);
    if (c.halts) {
      EXPECT_EQ(halts[0],
                "Prestamo PR-1 empleado E-17 Intereses No Generados  MSP:F_Ult_Int 02.01.2026 + "
                "MSP:Per_I 30 Mayor que CPR:F_Fin 31.01.2026 +  DiasExc# 0");
    }
  }
  EXPECT_EQ(setting_queries.back(),
            (Query{"MSPDEBUGINT", "Visualizar Generacion de Intereses", "Numerica", "0"}));
}

TEST_F(ElapsedInterestTest, MessageShowsFebruaryDaysAndWrittenBackPeriod) {
  settings["MSPDEBUGINT"] = "S";
  period(ymd(2026, 2, 1), ymd(2026, 2, 28));
  last_interest(ymd(2026, 2, 5), 0);
  run();
  ASSERT_EQ(halts.size(), 1u);
  EXPECT_EQ(halts[0],
            "Prestamo PR-1 empleado E-17 Intereses No Generados  MSP:F_Ult_Int 05.02.2026 + "
            "MSP:Per_I 28 Mayor que CPR:F_Fin 28.02.2026 +  DiasExc# 2");
}

}  // namespace
}  // namespace tarvo::testing
