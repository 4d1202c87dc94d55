// Whether the book still holds the inputs a period's last run computed from: each loan of the
// period's payroll type is loaded again through the run's own loan cursor (into the calling
// thread's host buffers, without calling the plug-in) and fingerprinted as the run did, with
// the settings the run's call read, and compared with the fingerprint the run stored.
//
// What changed is told by the parts the run stored beside it (loan_inputs.h): the loan's row,
// its balance (with both figures), its schedule, a setting (those the call read), or its payroll
// type (a loan that joined or left it). All parts alike and the digest not: the period's row or
// its payroll type's. A run of an earlier release kept no parts: its loans' inputs changed,
// without more.
//
//   {"B", "the schedule"}
//   {"C", "the balance (900.00 at the run, 850.00 now), a setting (MSP:TpCalcInt)"}
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/loan_cursor.h"

namespace tarvo::app {

struct ChangedLoan {
  std::string loan;
  std::string what;  // what changed, for a person
  std::string now;   // the fingerprint of its inputs now; empty: the cursor loads it no more
};

// The loans whose fingerprint no longer matches, in loan-key order. A loan that joined the
// period's payroll type since the run counts as changed, and so does one that left it.
// Throws DbError, BadValue (a stored value the run could not load either).
// each_unchanged, when given, is called with the cursor of the check for each loan whose
// inputs are those its run computed from, as the cursor has just loaded them (its entries kept,
// LoanCursor::entries()), so that what else reads them needs no walk of its own.
std::vector<ChangedLoan> loans_changed_since_run(
    Db& db, const std::string& book_path, const std::string& period,
    const std::function<void(const LoanCursor&)>& each_unchanged = {});

// "\"B\" the schedule; \"C\" the balance (...)": the first `named` loans with what changed,
// then "and N more".
std::string what_changed_words(const std::vector<ChangedLoan>& changed, std::size_t named);

}  // namespace tarvo::app
