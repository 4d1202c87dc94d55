// tarvo undo: puts back the latest change set of the book (change_log.h) that no undo has put
// back yet, row by row as it was before, in one transaction, itself logged as a change set.
//
// It is refused, and the book left as it was, when what came after it depends on it: a run
// (its results were computed from the rows the set wrote), a close or a reopen (they moved
// dates and posted the ledger from them), or a row of the set changed since by other means.
#pragma once

#include <cstdint>
#include <string>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

struct UndoDone {
  std::int64_t set = 0;  // the change set put back
  std::string command, summary;
  std::size_t rows = 0;  // rows put back
};

// Throws DbError; a refusal is bad input naming the book and what depends on the set.
Result<UndoDone> undo_latest(Db& db, const std::string& book);

}  // namespace tarvo::app
