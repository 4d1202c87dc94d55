// The schema step that keeps each loan's outcome and call in one row (app/book/book.h lists the
// steps in order), in a file of its own so that book.h stays readable.
#pragma once

namespace tarvo::app {

// Each loan's outcome and call in one row: one key and one b-tree a loan instead of two, the
// balance kept once, and the figures in their small forms (app/book/trace_record.h): the
// dates as day numbers, the fingerprint and its parts as their bytes rather than hex digits,
// and CMP, which is that of the loan's configuration, once a period for all the loans that
// share it. A value that has no small form (a text an earlier release wrote in another shape)
// is kept as the text it was, so the columns of the small forms are of type ANY.
//
// loan_outcomes and loan_calls are views of it (kLoanRunViews) that give every value back as
// the earlier tables held it (a date as 'YYYY-MM-DD', a digest as lower-case hex, CMP as its
// packed record), so that whatever reads them reads the same. The views read the parts as the four
// 8-byte digests of kInputParts (app/book/loan_inputs.h); parts of another count stay text.
//
// A call kept in one value (step 14, app/book/call_form.h) is given back as the two packed
// records. The outcomes of runs of earlier releases, which kept no call, have no seq and no call
// columns: loan_calls shows only the rows with a call.
inline constexpr const char* kSchemaStep12 = R"sql(
-- What the current run of a period left for each loan it called, and the call itself.
CREATE TABLE loan_runs (
  period        TEXT NOT NULL REFERENCES periods(id),
  loan          TEXT NOT NULL REFERENCES loans(loan),
  f_ult_int     ANY,               -- MSP:F_Ult_Int as the call left it, a day number; NULL: none
  per_i         INTEGER NOT NULL,  -- MSP:Per_I as the call left it
  interest_due  INTEGER NOT NULL,  -- 1: the elapsed-day interest passed its due test
  fin_int       ANY,               -- WorkRecord.FinInt as a day number, when it did
  inputs        ANY NOT NULL,      -- fingerprint of everything loaded for the loan, 16 bytes
  settings_read TEXT NOT NULL,     -- names of the settings the call read, one a line
  balance       REAL,              -- O_SLDMSP's answer for the loan's own concept, as loaded
  amortizado    REAL,              -- MSP:Amortizado as loaded
  parts         ANY,               -- the parts' digests, 8 bytes each; NULL: none
  seq           INTEGER,           -- the loan's place in the run, from 1; NULL: no call kept
  employee      TEXT,
  rows          INTEGER,           -- rows the call posted
  motivo_cuota  INTEGER,           -- TARVO_REASON_* of the installment
  motivo_int    INTEGER,           -- of the interest
  motivo_adic   INTEGER,           -- of the additional charge
  halts         INTEGER,           -- halts of the call answered "go on"
  trace         BLOB,              -- the trace's fixed record, packed
  msp           BLOB,              -- MSP and CMP as loaded, before the call, packed
  cmp           INTEGER,           -- the id of CMP as loaded, in period_cmps
  defaults      TEXT,              -- settings answered with the caller's default, one a line
  PRIMARY KEY (period, loan)
) STRICT, WITHOUT ROWID;

-- Each CMP that the loans' calls of a period's current run loaded, once: the loans of a
-- configuration share one.
CREATE TABLE period_cmps (
  period  TEXT NOT NULL REFERENCES periods(id),
  id      INTEGER NOT NULL,  -- from 1, in the order of the run's first loan that loaded it
  cmp     BLOB NOT NULL,     -- packed
  PRIMARY KEY (period, id)
) STRICT, WITHOUT ROWID;

INSERT INTO period_cmps
  SELECT period, row_number() OVER (PARTITION BY period ORDER BY min(seq)), cmp
  FROM loan_calls GROUP BY period, cmp;

INSERT INTO loan_runs
  SELECT o.period, o.loan, tarvo_day_number(o.f_ult_int), o.per_i, o.interest_due,
         tarvo_day_number(o.fin_int), tarvo_digest_bytes(o.inputs), o.settings_read,
         coalesce(c.balance, o.balance), o.amortizado, tarvo_parts_bytes(o.parts), c.seq,
         c.employee, c.rows, c.motivo_cuota, c.motivo_int, c.motivo_adic, c.halts, c.trace, c.msp,
         (SELECT p.id FROM period_cmps p WHERE p.period = c.period AND p.cmp = c.cmp), c.defaults
  FROM loan_outcomes o LEFT JOIN loan_calls c ON c.period = o.period AND c.loan = o.loan
  ORDER BY o.period, o.loan;
DROP TABLE loan_outcomes;
DROP TABLE loan_calls;
)sql";

// The views of loan_runs, which every connection to a book of this version makes in its own
// TEMP schema: a book holds data, never code (a file with a view of its own is refused), so
// the views are this release's, not the file's.
inline constexpr const char* kLoanRunViews = R"sql(
CREATE TEMP VIEW IF NOT EXISTS loan_outcomes AS
  SELECT period, loan,
         CASE typeof(f_ult_int) WHEN 'integer' THEN date(1721424.5 + f_ult_int)
                                ELSE f_ult_int END AS f_ult_int,
         per_i, interest_due,
         CASE typeof(fin_int) WHEN 'integer' THEN date(1721424.5 + fin_int)
                              ELSE fin_int END AS fin_int,
         CASE typeof(inputs) WHEN 'blob' THEN lower(hex(inputs)) ELSE inputs END AS inputs,
         settings_read, balance, amortizado,
         CASE typeof(parts) WHEN 'blob' THEN lower(substr(hex(parts), 1, 16) || ' ' ||
                                                   substr(hex(parts), 17, 16) || ' ' ||
                                                   substr(hex(parts), 33, 16) || ' ' ||
                                                   substr(hex(parts), 49, 16))
                            ELSE parts END AS parts
  FROM loan_runs;

CREATE TEMP VIEW IF NOT EXISTS loan_calls AS
  SELECT period, loan, seq, employee, rows, motivo_cuota, motivo_int, motivo_adic, halts,
         CASE WHEN call IS NULL THEN trace
              ELSE tarvo_call_trace(call, balance, amortizado, loan, employee) END AS trace,
         CASE WHEN call IS NULL THEN msp
              ELSE tarvo_call_msp(call, balance, amortizado, loan, employee) END AS msp,
         (SELECT p.cmp FROM period_cmps p WHERE p.period = r.period AND p.id = r.cmp) AS cmp,
         balance, defaults
  FROM loan_runs r WHERE seq IS NOT NULL;
)sql";

}  // namespace tarvo::app
