// TARVO, the loan charge procedure, with its working record and locals.
//
// For one loan and one payroll period, TARVO appends to the concept table up to three rows,
// always in this order: the installment from the amortization schedule (CMP:Cpt_Cuota), the
// interest on the outstanding balance (CMP:Cpt_Int), and the additional charge on the loan
// amount (CMP:Cpt_Adic). Only amounts greater than 0, and finite, are appended. A loan whose
// balance is not greater than 0 gets nothing at all.
//
// The four routines (installment, interest, elapsed-day interest, additional charge) return
// nothing: they share one Call, its WorkRecord and its Locals, and leave their amounts there.
// Everything in a Call lives exactly as long as one call of TARVO. The records are looked up
// once, when the call binds the host's table, and handed down to the routines in the Call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calc/period_days.h"
#include "charge/short_text.h"
#include "host/cmp.h"
#include "host/msp.h"
#include "host/services.h"
#include "host/tarvo_trace.h"

namespace tarvo::charge {

// The working record and the locals, one member for each line of the trace's field lists
// (host/tarvo_trace.h), under the field's own name, with its value as a call starts.
#define TARVO_PLUGIN_WHOLE_(c_name, Name) std::int32_t Name = 0;
#define TARVO_PLUGIN_REAL_(c_name, Name) double Name = 0;
#define TARVO_PLUGIN_TEXT_(c_name, Name, chars, initial) ShortText<chars> Name{initial};

struct WorkRecord {
  TARVO_TRACE_WORK(TARVO_PLUGIN_WHOLE_, TARVO_PLUGIN_REAL_, TARVO_PLUGIN_TEXT_)
};

struct Locals {
  TARVO_TRACE_LOCALS(TARVO_PLUGIN_WHOLE_, TARVO_PLUGIN_REAL_, TARVO_PLUGIN_TEXT_)
};

#undef TARVO_PLUGIN_WHOLE_
#undef TARVO_PLUGIN_REAL_
#undef TARVO_PLUGIN_TEXT_

struct Call {
  // Only what a call starts from is set: the working record and the locals at their initial
  // values, the balance query's texts, no rows.
  explicit Call(const host::Services& services) : host(services) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  const host::Services& host;
  WorkRecord work;
  Locals loc;
  // The arguments of every balance query, O_SLDMSP(MSP:Prestamo, CMP:Cpt_Cuota): the same
  // texts each time, prepared at the first query (none when buffers() gave the balance).
  std::optional<host::TextArg> loan, balance_concept;
  // The rows to post, in the order the routines decided them; appended together when the
  // call ends (see append_row).
  host::Services::Row rows[host::Services::kMaxRows];
  std::size_t row_count = 0;
  // The short way: the loan's entries as cep_loan handed them over, when the table has it
  // (the schedule file is then neither opened nor read).
  bool packed = false;
  // Refused part way (cep_loan's answer cannot be read): nothing is posted, nor traced.
  bool refused = false;
  host::Services::Packed entries;
  // Period days of CPR and TNM, which the call only reads: counted by the first routine that
  // needs them (see period_days).
  std::int32_t dias = 0;
  bool dias_known = false;
};

// Period days of the call's period and payroll type, counted once a call.
inline std::int32_t period_days(Call& c) {
  if (!c.dias_known) {
    c.dias = calc::period_days(c.host.cpr(), c.host.tnm());
    c.dias_known = true;
  }
  return c.dias;
}

// O_SLDMSP(MSP:Prestamo, CMP:Cpt_Cuota), or the balance buffers() gave.
inline double balance(Call& c) {
  const tarvo_given& given = c.host.given();
  if (given.what & TARVO_GIVEN_BALANCE) return given.balance;
  if (!c.loan) {
    c.loan.emplace(c.host.msp(), host::msp::Prestamo);
    c.balance_concept.emplace(c.host.cmp(), host::cmp::Cpt_Cuota);
  }
  return c.host.o_sldmsp(*c.loan, *c.balance_concept);
}

// Posts (concept, amount) when the amount is greater than 0 and finite, and says which: the
// reason the concept's trace field receives (TARVO_REASON_CHARGED, _NOT_POSITIVE or
// _NOT_FINITE). The rows of a call reach the concept table together as the call ends, in the
// order they were posted, under one hold of the host's process-wide lock: calls on different
// threads can never mix one call's concept with another's amount, and a call takes the lock
// once however many rows it posts.
std::int32_t append_row(Call& call, std::string_view concept_code, double amount);

// The procedure itself, against the calling thread's host services.
void tarvo();

}  // namespace tarvo::charge
