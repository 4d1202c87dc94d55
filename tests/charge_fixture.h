// A scripted host for the charge procedure: the calling thread's stand-in buffers filled
// with one plain loan, balances answered from a list (the n-th query the n-th value, the
// last repeating), settings from a map, and every call to the host recorded.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calc/day_number.h"
#include "charge/procedure.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"
#include "tests/posted_row.h"

namespace tarvo::testing {

namespace hs = host::standin;

inline host::StoredDate ymd(int y, int m, int d) {
  return {static_cast<std::uint8_t>(d), static_cast<std::uint8_t>(m),
          static_cast<std::uint16_t>(y)};
}

class ChargeTest : public ::testing::Test {
 protected:
  hs::ThreadHost& h = hs::ThreadHost::current();
  host::RecordView msp = h.msp();
  host::RecordView cmp = h.cmp();
  host::RecordView cpr = h.cpr();
  host::RecordView tnm = h.tnm();

  std::vector<double> balances{500.0};
  std::map<std::string, std::string> settings;
  std::vector<std::string> balance_calls;  // "loan|concept"
  struct Query {
    std::string name, description, type_name, default_value;
    friend bool operator==(const Query&, const Query&) = default;
  };
  std::vector<Query> setting_queries;
  std::vector<std::string> setting_names;
  std::vector<std::string> halts;
  std::optional<tarvo_trace> last;

  // Safe to call again inside a test, for a table of cases that each start afresh.
  void SetUp() override {
    balances = {500.0};
    settings.clear();
    balance_calls.clear();
    setting_queries.clear();
    setting_names.clear();
    halts.clear();
    last.reset();
    h.reset();
    // The way through the schedule file's reads and the row buffer; short_way_test.cpp holds
    // the short way (cep_loan, tab_n_rows) equal to it.
    h.offer_cep_loan = h.offer_tab_n_rows = false;
    hs::ConceptTable::instance().clear();
    h.balance = [this](std::string_view loan, std::string_view concept_code) {
      balance_calls.push_back(std::string(loan) + "|" + std::string(concept_code));
      const std::size_t n = balance_calls.size() - 1;
      if (balances.empty()) return 0.0;
      return balances[std::min(n, balances.size() - 1)];
    };
    h.setting = [this](const hs::SettingQuery& q) -> std::optional<std::string> {
      setting_names.emplace_back(q.name);
      setting_queries.push_back({std::string(q.name), std::string(q.description),
                                 std::string(q.type_name), std::string(q.default_value)});
      auto it = settings.find(std::string(q.name));
      if (it == settings.end()) return std::nullopt;
      return it->second;
    };
    h.halt = [this](std::string_view m) { halts.emplace_back(m); };
    h.trace = [this](const tarvo_trace& t) { last = t; };

    // One loan, its configuration, January 2026 and a monthly payroll type.
    msp.set(host::msp::Empleado, "E-17");
    msp.set(host::msp::Prestamo, "PR-1");
    msp.set(host::msp::Tp_Int, "A");
    msp.set(host::msp::Base_Int, "C");
    cmp.set(host::cmp::Cpt_Cuota, "C100");
    cmp.set(host::cmp::Cpt_Int, "C101");
    cmp.set(host::cmp::Cpt_Adic, "C102");
    cpr.set(host::cpr::F_Ini, ymd(2026, 1, 1));
    cpr.set(host::cpr::F_Fin, ymd(2026, 1, 31));
    tnm.set(host::tnm::Max_Dias, 31);
    tnm.set(host::tnm::Factor, 1);
    tnm.set(host::tnm::Divisor, 1);
  }

  void period(host::StoredDate first, host::StoredDate last_day) {
    cpr.set(host::cpr::F_Ini, first);
    cpr.set(host::cpr::F_Fin, last_day);
  }

  void schedule(std::string_view loan, std::initializer_list<std::pair<double, double>> entries) {
    for (auto [capital, cuota] : entries) h.schedule().add(loan, capital, cuota);
  }

  std::vector<Row> run() {
    charge::tarvo();
    std::vector<Row> rows;
    for (const auto& r : hs::ConceptTable::instance().take()) {
      rows.push_back({r.concept_code(), r.amount()});
    }
    return rows;
  }

  const tarvo_trace& work() const { return *last; }
};

}  // namespace tarvo::testing
