// The period a run is for, with its payroll type: the CPR and TNM records, the same for every
// loan of the run (the plug-in only reads them).
#pragma once

#include <string>

#include "app/book/fingerprint.h"
#include "app/book/sqlite_db.h"
#include "app/result.h"
#include "host/record_view.h"
#include "standin/thread_host.h"

namespace tarvo::app {

struct Period {
  std::string id, payroll_type;
  std::string first_day, last_day;               // as stored, 'YYYY-MM-DD'
  host::StoredDate f_ini, f_fin;                 // CPR:F_Ini, CPR:F_Fin
  double divisor = 0, factor = 0, max_dias = 0;  // TNM
  Fingerprint inputs;                            // of all the above, for every loan's inputs

  // Fills the CPR and TNM buffers of h.
  void load_into(host::standin::ThreadHost& h) const;
};

// The period id of the book at book_path (named in the messages); a bad-input failure when
// the book has no such period or a date of it does not parse.
Result<Period> load_period(Db& db, const std::string& book_path, const std::string& id);

}  // namespace tarvo::app
