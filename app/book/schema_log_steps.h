// The schema steps of the change log and what it keeps (book.h lists every step in order).
#pragma once

namespace tarvo::app {

// Step 9: the change log. Every command that changes the inputs (the tables import loads)
// writes one change set, in the transaction of the change: each row it changed, before and
// after, so that `tarvo log` can say what changed and `tarvo undo` can put it back. Only rows
// that changed are kept, and of a row updated only the columns that changed.
inline constexpr const char* kSchemaStep9 = R"sql(
-- One command's changes to the inputs. The history marks say what the book had run and closed
-- when it was written: an undo is refused once a run, close or reopen came after it.
CREATE TABLE change_sets (
  id          INTEGER PRIMARY KEY,
  at          TEXT NOT NULL,      -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  command     TEXT NOT NULL,      -- 'import', 'set', 'undo', ...
  summary     TEXT NOT NULL,      -- what it did, in one line
  rows        INTEGER NOT NULL,   -- rows changed (changed_rows)
  last_run    INTEGER,            -- max(runs.id) then; NULL: none
  last_close  INTEGER,            -- max(closes.id) then; NULL: none
  reopens     INTEGER NOT NULL,   -- closes reopened then
  undoes      INTEGER REFERENCES change_sets(id)  -- an undo: the change set it put back
) STRICT;

-- Each row a change set changed, in the order it was written. The key is the row's primary key
-- as a JSON array; the row before and after are JSON objects of column and value: all the
-- columns of a row inserted (after) or removed (before), the columns that changed of a row
-- updated; NULL: no such row.
CREATE TABLE changed_rows (
  change_set  INTEGER NOT NULL REFERENCES change_sets(id),
  seq         INTEGER NOT NULL,   -- from 1
  table_name  TEXT NOT NULL,
  loan        TEXT,               -- the loan the row belongs to; NULL: none
  row_key     TEXT NOT NULL,
  before_row  TEXT,
  after_row   TEXT,
  PRIMARY KEY (change_set, seq)
) STRICT, WITHOUT ROWID;
)sql";

}  // namespace tarvo::app
