// The importable tables described for a person, from their columns in app/book/tables.h: the
// header line and an example row of a table's CSV file (tarvo template), and each column's
// type, limit, whether it is required and what it means (tarvo schema).
#pragma once

#include <string>

#include "app/result.h"
#include "app/show/output.h"

namespace tarvo::app {

// The header line and one example row, as `tarvo import` reads them; bad input for a table
// that is not imported.
Result<std::string> csv_template(const std::string& name);

// The columns of one table (name empty: of every importable table, in the order in which they
// can be loaded). Bad input for a table tarvo writes itself or does not have.
Result<void> show_schema(const std::string& name, Output& out);

}  // namespace tarvo::app
