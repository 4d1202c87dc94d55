// The one line in plain words that the host adds under a halt of the plug-in, whose own text
// stays as it is: the terminal, the report and explain show it. The plug-in halts (with its
// setting MSPDEBUGINT at S) where the elapsed-day interest of a loan is not yet due: its last
// interest date (MSP:F_Ult_Int, after the call set an empty one to the day interest starts)
// plus the days between charges (MSP:Per_I) falls after the period's end (CPR:F_Fin), plus the
// days a period ending on 28 or 29 February counts up to the 30th (DiasExc). The words are made
// from those figures, never read back out of the message.
//
//   PR-0006, 2026-01-15, 30, 2026-01-31, 0
//     (PR-0006: interest not yet due: last interest date 2026-01-15 plus 30 days falls after
//     the period's end 2026-01-31)
//   PR-0007, 2026-02-10, 30, 2026-02-28, 2
//     (PR-0007: interest not yet due: last interest date 2026-02-10 plus 30 days falls after
//     the period's end 2026-02-28 plus 2 days)
//   PR-0008, no date, 30, 2026-01-31, 0
//     (PR-0008: interest not yet due: the loan has no last interest date, nor a day its
//     interest starts)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "host/record_view.h"

namespace tarvo::app {

struct HaltFigures {
  std::string_view loan;
  host::StoredDate last;   // MSP:F_Ult_Int as the call tested it; empty: none
  std::int64_t per_i = 0;  // MSP:Per_I as the call tested it
  host::StoredDate end;    // CPR:F_Fin
  std::int32_t extra = 0;  // DiasExc
};

// "(PR-0006: interest not yet due: ...)" as above; "" when the figures say the interest is due
// (the halt is another one).
std::string halt_words(const HaltFigures& f);

// The figures of a halt met inside a call, from the records as the call holds them (MSP after
// its write-backs, CPR): the call's trace, which holds DiasExc, is handed over only as it
// returns, so the days of late February are counted here as the plug-in counts them.
HaltFigures halt_figures(std::string_view loan, host::ConstRecordView msp,
                         host::ConstRecordView cpr);

// The words of a halt of the period's current run for loan, from what the book keeps of its
// call (loan_outcomes, loan_calls, the period's last day); "" when the book has no call of it.
// Throws DbError.
std::string stored_halt_words(Db& db, std::string_view period, std::string_view loan);

}  // namespace tarvo::app
