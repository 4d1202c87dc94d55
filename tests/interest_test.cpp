#include <gtest/gtest.h>

#include "charge_fixture.h"

namespace tarvo::testing {
namespace {

using P = std::pair<double, double>;

class InterestTest : public ChargeTest {
 protected:
  void SetUp() override {
    ChargeTest::SetUp();
    cmp.set(host::cmp::Cpt_Adic, "");
    msp.set(host::msp::Tasa_Int, 12);
    msp.set(host::msp::Amortizado, 1e9);  // no installment unless a test gives one
    tnm.set(host::tnm::Max_Dias, 30);     // 30 days: factor 12 / 100 / 360 * 30 = 0.01
    settings["MSP:TpCalcInt"] = "N";
  }
};

// The setting chooses the method: only "N" (trailing spaces and case aside) is the period
// method. The elapsed-day method is the one that fetches SaldoBruto.
TEST_F(InterestTest, SettingChoosesTheMethod) {
  struct Case {
    const char* value;  // nullptr: the setting is absent
    bool period_method;
  };
  const Case cases[] = {{"N", true},  {"n", true}, {"N  ", true}, {nullptr, true}, {"D", false},
                        {"X", false}, {"", false}, {" N", false}, {"NO", false}};
  for (const auto& c : cases) {
    SetUp();
    if (c.value) {
      settings["MSP:TpCalcInt"] = c.value;
    } else {
      settings.erase("MSP:TpCalcInt");
    }
    run();
    EXPECT_EQ(work().saldo_bruto == 0, c.period_method) << (c.value ? c.value : "(absent)");
    EXPECT_STREQ(work().tp_calc_int, c.value ? c.value : "N");
  }
  ASSERT_FALSE(setting_queries.empty());
  EXPECT_EQ(setting_queries[0],
            (Query{"MSP:TpCalcInt", "Tipo de Calculo De Interses N-Normal , D-Dias", "Afanumerica",
                   "N"}));
}

TEST_F(InterestTest, SettingValueKeepsFourCharacters) {
  settings["MSP:TpCalcInt"] = "Normal";
  run();
  EXPECT_STREQ(work().tp_calc_int, "Norm");
}

// The period method, case by case.
TEST_F(InterestTest, PeriodMethod) {
  struct Case {
    const char* name;
    double balance, desc_saldo;
    const char* base_int;
    int year;  // of the period, January
    double tasa_int;
    const char* tp_int;
    double installment;  // entry installment; 0: none found
    double expected_saldo, expected_base, expected_interes;
  };
  const Case cases[] = {
      {"balance rounded", 100.4, 0, "C", 2026, 12, "A", 0, 100, 360, 1},
      {"deduction off the base", 100.4, 20, "C", 2026, 12, "A", 0, 80, 360, 1},
      {"basis 360", 500, 0, "C", 2026, 12, "A", 0, 500, 360, 5},
      {"basis J, leap year", 500, 0, "J", 2024, 12, "A", 0, 500, 366, 5},
      {"basis J, common year", 500, 0, "J", 2026, 12, "A", 0, 500, 365, 5},
      {"mode V pays interest on the installment", 500, 0, "C", 2026, 12, "V", 300, 500, 360, 2},
      {"mode V without installment", 500, 0, "C", 2026, 12, "V", 0, 500, 360, 5},
      {"base rounds to 0", 0.4, 0, "C", 2026, 12, "A", 0, 0, 360, 0},
      {"negative base, negative rate", 100, 600, "C", 2026, -12, "A", 0, -500, 360, 5},
  };
  for (const auto& c : cases) {
    SetUp();
    balances = {1000, c.balance};  // the start of the call, then the interest routine
    cmp.set(host::cmp::Desc_Saldo, c.desc_saldo);
    msp.set(host::msp::Base_Int, c.base_int);
    msp.set(host::msp::Tasa_Int, c.tasa_int);
    msp.set(host::msp::Tp_Int, c.tp_int);
    period(ymd(c.year, 1, 1), ymd(c.year, 1, 31));
    if (c.installment > 0) {
      msp.set(host::msp::Amortizado, 0);
      schedule("PR-1", {P{100, c.installment}});
    }
    const auto rows = run();
    EXPECT_EQ(work().saldo, c.expected_saldo) << c.name;
    EXPECT_EQ(work().base_anio, c.expected_base) << c.name;
    EXPECT_EQ(work().interes, c.expected_interes) << c.name;
    EXPECT_EQ(work().dias, 30) << c.name;
    EXPECT_EQ(work().dias_int, 30) << c.name;
    const bool posted = !rows.empty() && rows.back().concept_code == "C101";
    EXPECT_EQ(posted, c.expected_interes > 0) << c.name;
  }
}

// A period of fewer than 0 days charges no interest. By the steps alone its factor below 0
// would turn a balance below 0, or the reduction of mode V on the installment, into a positive
// interest: a corrupt TNM:Max_Dias of -1e12 would charge 71,582,788 on a balance of 100.
TEST_F(InterestTest, PeriodOfFewerThanZeroDaysChargesNothing) {
  struct Case {
    const char* name;
    host::StoredDate first, last;
    double max_dias, desc_saldo;
    const char* tp_int;
    double dias_int;
  };
  const Case cases[] = {
      {"ends before it starts, mode V", ymd(2026, 1, 31), ymd(2026, 1, 1), 30, 0, "V", -29},
      {"corrupt cap, mode V", ymd(2026, 1, 1), ymd(2026, 1, 31), -1e12, 0, "V", -2147483648.0},
      {"corrupt cap, balance below 0", ymd(2026, 1, 1), ymd(2026, 1, 31), -1e12, 200, "A",
       -2147483648.0},
      {"ends before it starts, balance below 0", ymd(2026, 1, 31), ymd(2025, 1, 1), 30, 1e6, "A",
       -394},
  };
  for (const auto& c : cases) {
    SetUp();
    balances = {100};
    period(c.first, c.last);
    tnm.set(host::tnm::Max_Dias, c.max_dias);
    cmp.set(host::cmp::Desc_Saldo, c.desc_saldo);
    msp.set(host::msp::Tp_Int, c.tp_int);
    msp.set(host::msp::Amortizado, 0);
    schedule("PR-1", {P{100, 100}});
    EXPECT_EQ(run(), (std::vector<Row>{{"C100", 100}})) << c.name;
    EXPECT_EQ(work().dias_int, c.dias_int) << c.name;
    EXPECT_EQ(work().interes, 0) << c.name;
  }
}

// The cap on the installment changes only the working value for mode V; the installment row
// keeps what the schedule walk appended.
TEST_F(InterestTest, ModeVCapsOnlyTheWorkingInstallment) {
  balances = {1000, 100};
  msp.set(host::msp::Tp_Int, "V");
  msp.set(host::msp::Amortizado, 0);
  schedule("PR-1", {P{100, 300}});
  const auto rows = run();
  // Saldo 100, interest Round(100 * 0.01) = 1, installment capped at 101 for the adjustment:
  // 1 - Round((101 - 1) * 0.01) = 0, so no interest row.
  EXPECT_EQ(rows, (std::vector<Row>{{"C100", 300}}));
  EXPECT_EQ(work().cuota, 101);
  EXPECT_EQ(work().interes, 0);
}

}  // namespace
}  // namespace tarvo::testing
