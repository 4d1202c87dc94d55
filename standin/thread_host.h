// This host's data module, function library and runtime, for the thread that uses them.
//
// Each thread has its own ThreadHost: the MSP, CMP, CPR, TNM and CEP buffers, the schedule
// file, and the hooks that answer the function library and the
// runtime. tarvo_host_services(), defined here, hands the plug-in the calling thread's
// instance. The embedding program fills the buffers and installs the hooks, calls TARVO, and
// reads the rows from ConceptTable::instance().
//
//   auto& h = ThreadHost::current();
//   h.reset();
//   h.msp().set(msp::Prestamo, "PR-1");
//   h.balance = [](std::string_view, std::string_view) { return 500.0; };
//   TARVO();
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/cep.h"
#include "host/cmp.h"
#include "host/cpr.h"
#include "host/msp.h"
#include "host/tarvo_host.h"
#include "host/tnm.h"
#include "standin/concept_table.h"
#include "standin/schedule_file.h"

namespace tarvo::host::standin {

// What LEERVSV was asked.
struct SettingQuery {
  std::string_view name;
  std::string_view description;
  std::string_view type_name;
  std::string_view default_value;
};

// O_SLDMSP(loan, concept).
using BalanceFn = std::function<double(std::string_view loan, std::string_view concept_code)>;
// LEERVSV: the stored value, or nullopt when the setting is absent (the default answers).
using SettingFn = std::function<std::optional<std::string>(const SettingQuery&)>;
// The runtime's halt message. Returning means "go on".
using HaltFn = std::function<void(std::string_view message)>;
// The working record and locals of a call, just before it returns.
using TraceFn = std::function<void(const tarvo_trace&)>;

class ThreadHost {
 public:
  // The calling thread's host: the one bound to it (Binding), else one of the thread's own,
  // made on its first call and deleted when the thread ends. Making that one can fail when
  // memory is short, with std::bad_alloc; no thread-local object with a destructor is used, whose
  // first touch on a thread registers the destructor and ends the process when that
  // registration finds no memory. A thread that must not fail there (a run's calling thread) is
  // given a host made before it starts.
  static ThreadHost& current();
  // Makes a host made beforehand the calling thread's, until the binding ends.
  class Binding {
   public:
    explicit Binding(ThreadHost& h) noexcept;
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    ThreadHost* before_;
  };
  ThreadHost();
  ThreadHost(const ThreadHost&) = delete;
  ThreadHost& operator=(const ThreadHost&) = delete;

  RecordView msp() { return RecordView(msp_); }
  RecordView cmp() { return RecordView(cmp_); }
  RecordView cpr() { return RecordView(cpr_); }
  RecordView tnm() { return RecordView(tnm_); }
  RecordView cep() { return RecordView(cep_); }
  ScheduleFile& schedule() { return schedule_; }

  // Zeroes the buffers, empties the schedule file, resets its counters and faults, and
  // removes every hook. The concept table is not this thread's and is left alone.
  void reset();

  BalanceFn balance;  // none installed: every balance is 0
  SettingFn setting;  // none installed: every setting is absent
  HaltFn halt;        // none installed: the message is dropped and the call goes on
  TraceFn trace;      // none installed: the plug-in is told there is no trace
  // Where the rows appended on this thread go: null, the process's concept table; otherwise
  // this vector, filled from a row buffer of this thread's own with no lock taken, so that
  // threads calling at once neither wait for each other nor mix their rows.
  std::vector<ConceptRow>* own_rows = nullptr;
  // The short way of the table (tarvo_host.cep_loan and tab_n_rows), offered unless turned
  // off: the loan's entries handed over packed, and the call's rows taken in one step. Each
  // off, the plug-in takes the way through the schedule file's reads, or the row buffer.
  bool offer_cep_loan = true;
  bool offer_tab_n_rows = true;
  // What the host knows of the loan it loaded, handed with the buffers (tarvo_buffers.given)
  // when set: the balance every balance query of the call gets, and the answer to the interest
  // method setting (MSP:TpCalcInt). balance and setting are then not asked for them. Left
  // unset, by reset() too: asked.
  std::optional<double> given_balance;
  std::optional<std::string> given_tp_calc_int;

  // The table the plug-in receives; public for the C entry points behind it.
  const tarvo_host* table();
  // LEERVSV's last stored answer, kept until the next question, as the plug-in reads it.
  std::optional<std::string> setting_answer;

 private:
  std::array<std::uint8_t, msp::kSize> msp_{};
  std::array<std::uint8_t, cmp::kSize> cmp_{};
  std::array<std::uint8_t, cpr::kSize> cpr_{};
  std::array<std::uint8_t, tnm::kSize> tnm_{};
  std::array<std::uint8_t, cep::kSize> cep_{};
  ScheduleFile schedule_;
  tarvo_host table_{};

 public:
  std::array<std::uint8_t, tab_n::kSize> own_row{};  // own_rows' row buffer
};

}  // namespace tarvo::host::standin
