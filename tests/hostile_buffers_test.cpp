// Whatever bytes the host leaves in its buffers, a call must stay defined behaviour (the
// sanitize preset runs this under AddressSanitizer and UndefinedBehaviorSanitizer) and post
// only finite, positive amounts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "charge_fixture.h"
#include "host/cep.h"

namespace tarvo::testing {
namespace {

// Values that sit at the edges of each encoding.
constexpr double kReals[] = {0,
                             -0.0,
                             1,
                             -1,
                             0.5,
                             1e308,
                             -1e308,
                             5e-324,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             2147483648.0,
                             -2147483649.0};
constexpr std::int32_t kLongs[] = {0, 1, -1, 2147483647, -2147483647 - 1, 30};
constexpr host::StoredDate kDates[] = {{0, 0, 0},         {1, 1, 1},     {31, 12, 32767},
                                       {255, 255, 65535}, {29, 2, 2024}, {28, 2, 2026},
                                       {31, 1, 2026},     {1, 1, 0},     {0, 0, 1}};

class HostileBuffersTest : public ChargeTest {};

TEST_F(HostileBuffersTest, AnyBytesStayDefined) {
  std::mt19937_64 rng(20261222);
  auto pick = [&](const auto& values) { return values[rng() % std::size(values)]; };
  for (int round = 0; round < 3000; ++round) {
    SetUp();
    // Half the rounds: raw random bytes everywhere; the other half: edge values per field.
    for (host::RecordView v : {h.msp(), h.cmp(), h.cpr(), h.tnm(), h.cep()}) {
      for (auto& b : v.mutable_bytes()) b = static_cast<std::uint8_t>(rng());
    }
    if (round % 2) {
      for (auto f :
           {host::msp::Monto, host::msp::Amortizado, host::msp::Tasa_Int, host::msp::Tasa_Adic}) {
        msp.set(f, pick(kReals));
      }
      for (auto f : {host::cmp::Desc_Saldo, host::cmp::Monto_Min}) cmp.set(f, pick(kReals));
      for (auto f : {host::tnm::Divisor, host::tnm::Factor, host::tnm::Max_Dias}) {
        tnm.set(f, pick(kReals));
      }
      msp.set(host::msp::Per_I, pick(kLongs));
      for (auto f : {host::msp::F_Ini_Int, host::msp::F_Ult_Int}) msp.set(f, pick(kDates));
      for (auto f : {host::cpr::F_Ini, host::cpr::F_Fin}) cpr.set(f, pick(kDates));
      msp.set(host::msp::Tp_Int, round % 4 == 1 ? "A" : "V");
      cmp.set(host::cmp::Cpt_Int, "I");
      cmp.set(host::cmp::Cpt_Adic, "X");
      msp.set(host::msp::Base_Int, round % 3 ? "J" : "C");
    }
    const std::string loan(msp.get(host::msp::Prestamo));
    for (int i = 0; i < 3; ++i) h.schedule().add(loan, pick(kReals), pick(kReals));
    balances = {pick(kReals), pick(kReals), pick(kReals)};
    if (balances[0] <= 0) balances[0] = 1;  // get past the first test often
    settings["MSP:TpCalcInt"] = round % 5 ? "D" : "N";
    settings["MSPDEBUGINT"] = "S";
    for (const auto& r : run()) {
      EXPECT_TRUE(std::isfinite(r.amount) && r.amount > 0) << r.amount;
      EXPECT_LE(r.concept_code.size(), 4u);
    }
  }
}

}  // namespace
}  // namespace tarvo::testing
