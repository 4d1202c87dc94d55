// The office's words for its keys (the optional tables employees and concepts): which keys the
// book uses without them. A table the office never filled in is no omission of a key: the
// keys are listed only for a table that holds at least one row.
#pragma once

#include <string>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct UnnamedKeys {
  // The loans' employees without a row in employees, in key order; empty when employees is.
  std::vector<std::string> employees;
  // The concept codes the configurations name (installment, interest, additional charge)
  // without a row in concepts, in code order; empty when concepts is.
  std::vector<std::string> concepts;
};

// Reads only; throws DbError.
UnnamedKeys unnamed_keys(Db& db);

}  // namespace tarvo::app
