// Schema step 10 of the book (app/book/book.h lists the steps in order), in a file of its own
// so that book.h stays readable.
#pragma once

namespace tarvo::app {

// Step 10: each loan's call kept in under a third of the bytes: one row a loan keyed by period
// and loan, with no rowid and no second index, the trace as its fixed binary record instead of
// JSON text, and the records with their runs of zero bytes packed (app/book/trace_record.h).
// The calls that earlier runs kept are brought over as they are, their JSON read into the
// record.
inline constexpr const char* kSchemaStep10 = R"sql(
-- The call of each loan in the current run of a period, with the records as they were loaded
-- for it; replaced with the period's results.
CREATE TABLE loan_calls (
  period        TEXT NOT NULL REFERENCES periods(id),
  loan          TEXT NOT NULL REFERENCES loans(loan),
  seq           INTEGER NOT NULL,   -- the loan's place in the run, from 1
  employee      TEXT NOT NULL,
  rows          INTEGER NOT NULL,   -- rows the call posted
  motivo_cuota  INTEGER NOT NULL,   -- TARVO_REASON_* of the installment
  motivo_int    INTEGER NOT NULL,   -- of the interest
  motivo_adic   INTEGER NOT NULL,   -- of the additional charge
  halts         INTEGER NOT NULL,   -- halts of the call answered "go on"
  trace         BLOB NOT NULL,      -- the trace's fixed record, packed
  msp           BLOB NOT NULL,      -- MSP and CMP as loaded, before the call, packed
  cmp           BLOB NOT NULL,
  balance       REAL NOT NULL,      -- O_SLDMSP's answer for the loan's own concept
  defaults      TEXT NOT NULL,      -- settings answered with the caller's default, one a line
  PRIMARY KEY (period, loan)
) STRICT, WITHOUT ROWID;

INSERT INTO loan_calls (period, loan, seq, employee, rows, motivo_cuota, motivo_int,
                        motivo_adic, halts, trace, msp, cmp, balance, defaults)
  SELECT period, loan, seq, employee, rows, motivo_cuota, motivo_int, motivo_adic, halts,
         tarvo_trace_record(trace), tarvo_pack(msp), tarvo_pack(cmp), balance, defaults
  FROM loan_traces;
DROP TABLE loan_traces;
)sql";

}  // namespace tarvo::app
