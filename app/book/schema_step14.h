// The schema step that keeps a loan's call in its small form (app/book/book.h lists the steps
// in order), in a file of its own.
#pragma once

namespace tarvo::app {

// A loan's MSP and its trace in one value, each figure once (app/book/call_form.h), in place
// of the two packed records: a call's row keeps `call`, and its trace and msp are NULL. The
// rows of runs before this step keep their two records as they are (a change set of the log
// names them so), and the view loan_calls gives both kinds back as the packed records.
inline constexpr const char* kSchemaStepCallForm = R"sql(
ALTER TABLE loan_runs ADD COLUMN call BLOB;  -- call_form.h; NULL: trace and msp hold the call
)sql";

}  // namespace tarvo::app
