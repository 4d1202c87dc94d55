// The schema steps of the change log and what it keeps (book.h lists every step in order).
#pragma once

namespace tarvo::app {

// Step 9: the change log. Every command that changes the inputs (the tables import loads)
// writes one change set, in the transaction of the change: each row it changed, before and
// after, so that `tarvo log` can say what changed and `tarvo undo` can put it back. Only rows
// that changed are kept, and of a row updated only the columns that changed. The rows are kept
// as SQLite's session extension writes them, one value a set (change_log.h): a row of the log
// for each row changed made an import of millions of rows twice as slow.
inline constexpr const char* kSchemaStep9 = R"sql(
-- One command's changes to the inputs. The history marks say what the book had run and closed
-- when it was written: an undo is refused once a run, close or reopen came after it.
CREATE TABLE change_sets (
  id          INTEGER PRIMARY KEY,
  at          TEXT NOT NULL,      -- UTC, 'YYYY-MM-DDTHH:MM:SSZ'
  command     TEXT NOT NULL,      -- 'import', 'set', 'undo', ...
  summary     TEXT NOT NULL,      -- what it did, in one line
  rows        INTEGER NOT NULL,   -- rows changed
  last_run    INTEGER,            -- max(runs.id) then; NULL: none
  last_close  INTEGER,            -- max(closes.id) then; NULL: none
  reopens     INTEGER NOT NULL,   -- closes reopened then
  undoes      INTEGER REFERENCES change_sets(id),  -- an undo: the change set it put back
  changes     BLOB NOT NULL       -- the rows changed, as sqlite3session_changeset() writes them
) STRICT;
)sql";

}  // namespace tarvo::app
