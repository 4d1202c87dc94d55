// The schema step that keeps what a close changed in each loan in one row (app/book/book.h
// lists the steps in order), in a file of its own so that book.h stays readable.
#pragma once

namespace tarvo::app {

// What a close changed in a loan, its last interest date and its ledger, in one row a loan:
// one key and one b-tree a loan instead of two. The ledger's rule, the same for every loan of
// a close, is kept once in the close's row (closes.rule), and the dates are day numbers. A
// date that has no day number (a text an earlier release wrote in another shape) is kept as
// the text it was, so the date columns are of type ANY.
//
// close_loans and close_ledger are views of it (kCloseRowViews) that give every value back as
// the earlier tables held it (a date as 'YYYY-MM-DD', the rule in every row), so that whatever
// reads them reads the same: close_loans the rows whose date the close moved (dated),
// close_ledger those whose ledger it posted (a concept).
inline constexpr const char* kSchemaStepCloseRows = R"sql(
-- tarvo.ledger at the close; NULL: a close of a release that posted no ledger.
ALTER TABLE closes ADD COLUMN rule TEXT;
UPDATE closes SET rule = (SELECT g.rule FROM close_ledger g WHERE g.close = closes.id LIMIT 1);

-- What a close changed in each loan, so that a reopen can undo exactly that: one row a loan
-- whose date it moved or whose ledger it posted (ledger_posting.h says what the figures are).
CREATE TABLE close_rows (
  close              INTEGER NOT NULL REFERENCES closes(id),
  loan               TEXT NOT NULL REFERENCES loans(loan),
  dated              INTEGER NOT NULL,  -- 1: the close moved f_ult_int
  f_ult_int_before   ANY,      -- loans.f_ult_int before the move, a day number; NULL: none
  f_ult_int_after    ANY,      -- where the close moved it, a day number
  concept            TEXT,     -- the balance's concept, the loan's cpt_cuota; NULL: no ledger
                               -- posted, and no figures below
  balance_before     REAL,
  balance_after      REAL,
  amortizado_before  REAL,
  amortizado_after   REAL,
  entry              INTEGER,
  next_entry         INTEGER,
  passed             INTEGER,
  settled            INTEGER,
  PRIMARY KEY (close, loan)
) STRICT, WITHOUT ROWID;

INSERT INTO close_rows
  SELECT k.close, k.loan, d.loan IS NOT NULL, tarvo_day_number(d.f_ult_int_before),
         tarvo_day_number(d.f_ult_int_after), g.concept, g.balance_before, g.balance_after,
         g.amortizado_before, g.amortizado_after, g.entry, g.next_entry, g.passed, g.settled
  FROM (SELECT close, loan FROM close_loans UNION SELECT close, loan FROM close_ledger) k
  LEFT JOIN close_loans d ON d.close = k.close AND d.loan = k.loan
  LEFT JOIN close_ledger g ON g.close = k.close AND g.loan = k.loan
  ORDER BY k.close, k.loan;
DROP TABLE close_loans;
DROP TABLE close_ledger;
)sql";

// The views of close_rows, which every connection to a book of this version makes in its own
// TEMP schema, as it does those of loan_runs (schema_step12.h).
inline constexpr const char* kCloseRowViews = R"sql(
CREATE TEMP VIEW IF NOT EXISTS close_loans AS
  SELECT close, loan,
         CASE typeof(f_ult_int_before) WHEN 'integer' THEN date(1721424.5 + f_ult_int_before)
                                       ELSE f_ult_int_before END AS f_ult_int_before,
         CASE typeof(f_ult_int_after) WHEN 'integer' THEN date(1721424.5 + f_ult_int_after)
                                      ELSE f_ult_int_after END AS f_ult_int_after
  FROM close_rows WHERE dated;

CREATE TEMP VIEW IF NOT EXISTS close_ledger AS
  SELECT close, loan, (SELECT c.rule FROM closes c WHERE c.id = g.close) AS rule, concept,
         balance_before, balance_after, amortizado_before, amortizado_after, entry, next_entry,
         passed, settled
  FROM close_rows g WHERE concept IS NOT NULL;
)sql";

}  // namespace tarvo::app
