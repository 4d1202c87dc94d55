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
// Everything in a Call lives exactly as long as one call of TARVO.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/services.h"

namespace tarvo::charge {

// Created with every field 0 at the start of each call.
struct WorkRecord {
  std::int32_t Dias = 0;     // day count of the period
  double DiasInt = 0;        // days of interest
  double BaseAnio = 0;       // days of the interest year: 360, 365 or 366
  double Factor = 0;         // rate share for the days of interest
  double Cuota = 0;          // installment found in the schedule
  double SaldoBruto = 0;     // balance as the elapsed-day method fetched it
  std::int32_t DiasExc = 0;  // extra days when the period ends in late February
  double FinInt = 0;         // last day of interest, as a day number
  double CapAcum = 0;        // running total of principal in the schedule walk
};

struct Locals {
  double Saldo = 0;               // Loc:Saldo, the loan balance
  double Interes = 0;             // Loc:Interes
  double Cargo = 0;               // Loc:Cargo
  std::string TpCalcInt;          // Loc:TpCalcInt, at most 4 characters
  std::string DebugInt = "    ";  // Loc:DebugInt, exactly 4 characters
};

struct Call {
  const host::Services& host;
  WorkRecord work;
  Locals loc;
};

// Appends (concept, amount) to the concept table when the amount is greater than 0 and
// finite. The row buffer is filled and appended under one process-wide lock, so calls on
// different threads can never mix one call's concept with another's amount.
void append_row(const Call& call, std::string_view concept_code, double amount);

// The procedure itself, against the calling thread's host services.
void tarvo();

}  // namespace tarvo::charge
