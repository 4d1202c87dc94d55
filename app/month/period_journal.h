// `tarvo export BOOK journal --period P`: what the period's current run posted, as the lines
// of a general ledger's journal import. One line per employee, concept and kind of charge
// (app/run/row_kinds.h; two kinds share a concept only where the configured codes share
// their first 4 characters), in employee, then concept order, each with the period's id,
// payroll type, days and state (open or closed), the rows it sums and their amount:
//
//   period,payroll_type,first_day,last_day,state,employee,concept,kind,rows,amount
//   2026-01,MEN,2026-01-01,2026-01-31,closed,E-01,C100,installment,1,1100
//
// The amount is the exact sum of the line's rows as stored, to the nearest binary64, written
// as the shortest decimal that reads back as that value (as every CSV of tarvo), so that the
// lines read back add up to the run's totals by concept. Texts are written as csv_field
// writes them; the delimiter, the amount's decimal mark and the encoding are the style's
// (app/show/csv_style.h), the book's own unless the command line says otherwise. A period is
// journalled open or closed, as it stands, and said so on every line: a ledger should post only a
// closed one.
#pragma once

#include <cstddef>
#include <string>

#include "app/book/sqlite_db.h"
#include "app/result.h"
#include "app/show/csv_style.h"
#include "app/show/money.h"
#include "app/show/output.h"

namespace tarvo::app {

struct JournalWritten {
  std::size_t lines = 0, rows = 0;
  ExactSum total;
  bool closed = false;
};

// An unknown period, one without a stored run and a text the encoding cannot hold are bad
// input. Throws DbError.
Result<JournalWritten> write_journal(Db& db, const std::string& book, const std::string& period,
                                     Output& out, const CsvStyle& style);

}  // namespace tarvo::app
