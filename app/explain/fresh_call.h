// The plug-in called afresh for loans of a period on the book as it is now, writing nothing:
// what `tarvo explain --dry-run` shows. Each loan is loaded as a run loads it (LoanCursor, the
// period's CPR and TNM), the host answers as in a dry run (BookHooks: balances and settings
// from the book, an absent setting answers its default and is not recorded, a halt is kept and
// answered "go on", without a word on any stream), and what the call left is handed back in
// the form the book keeps of a run's call (StoredCall), with its rows, the settings it read and
// the loan record as the call left it.
//
//   FreshCalls calls(db, period, entry);
//   if (std::optional<FreshCall> c = calls.call("PR-0001")) use(*c);
//   calls.each([](const FreshCall& c) { use(c); });   // every loan of the period, key order
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/run/book_hooks.h"
#include "app/run/loan_cursor.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/run/progress.h"
#include "app/show/output.h"
#include "export/tarvo.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::app {

struct FreshCall {
  StoredCall call;  // the records as loaded, the trace, the balance, the defaults, the halts
  std::vector<std::pair<std::string, double>> rows;  // concept, amount, as appended
  std::vector<std::string> settings_read;            // names, in the order the call read them
  std::vector<std::string> halts;                    // the messages, each answered "go on"
  std::vector<std::uint8_t> msp_after;               // the loan record as the call left it
};

class FreshCalls {
 public:
  // Installs the hooks on the calling thread's host, which is left empty again on the way out.
  // db may be a read-only connection. Throws DbError.
  FreshCalls(Db& db, const Period& period, tarvo_entry entry);
  ~FreshCalls();
  FreshCalls(const FreshCalls&) = delete;
  FreshCalls& operator=(const FreshCalls&) = delete;

  // The call for the loan of that key; nullopt when the period's payroll type has no such
  // loan. Throws BadValue for a stored value that breaks its column's rules, and DbError.
  std::optional<FreshCall> call(std::string_view key);
  // The call for each loan of the period's payroll type, in loan-key order, as a run makes
  // them. Throws as call() does.
  void each(const std::function<void(const FreshCall&)>& f);

 private:
  FreshCall take(LoanCursor& loans);

  Db& db_;
  const Period& period_;
  tarvo_entry entry_;
  host::standin::ThreadHost& h_;
  Output quiet_out_;  // never written: a halt gone on past quietly says nothing
  Progress progress_;
  std::optional<BookHooks> hooks_;
  std::vector<host::standin::ConceptRow> rows_;
  tarvo_trace trace_{};
};

}  // namespace tarvo::app
