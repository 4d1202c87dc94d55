// The settings the rules read, and what they make of a value: each rule keeps at most 4
// characters of a setting's value (up to a NUL, as a C host's text ends there), drops the
// blanks at their end and compares them in upper case, so a value is known only when what
// is left is one of the letters the rule tells apart:
//
//   MSP:TpCalcInt  N the period method, D the elapsed-day method; anything else is read as D
//                  ("NORMAL" is read as "NORM": the elapsed-day method, not the period method)
//   MSPDEBUGINT    S shows the diagnostic of interest not yet due; N and 0 do not, nor does
//                  anything else
//
// A name other than these is read by no rule (names compare case and all), except tarvo's
// own (tarvo.*, tarvo_settings.h), which tarvo reads. `tarvo check` and `import settings` tell what
// they find in the book's rows, `tarvo set` refuses it, and a run counts its loans that read a
// setting with a finding.
//
//   setting_finding("", "MSP:TpCalcInt", "d")       nullopt: read as D
//   setting_finding("", "MSP:TpCalcInt", "NORMAL")  kind "setting-value-unknown"
//   setting_finding("E-1", "MSP:TpCalcInt", "N")    nullopt
//   setting_finding("", "msp:tpcalcint", "N")       kind "setting-name-unknown"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/book_check.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {

// The finding of one row of the settings table, as check_book finds it: a value that the
// rules read as none of those they know, or a name no rule reads; nullopt for a setting the
// rules read as one of their values, and for tarvo's own (named tarvo.*). `tarvo set` refuses
// what it finds, and a run counts the loans that read a setting with a finding.
std::optional<Finding> setting_finding(std::string_view scope, std::string_view name,
                                       std::string_view value);
// Whether the rules read a value of MSP:TpCalcInt as the period method (N); anything else
// is read as the elapsed-day method.
bool read_as_period_method(std::string_view value);
// The names of the settings the rules read.
std::vector<std::string> setting_names_read();

// The findings of the book's settings, by trap (each rule's values in the order above, then
// the names no rule reads) and then by key, added to out. Throws DbError.
void setting_findings(Db& db, std::vector<Finding>& out);

}  // namespace tarvo::app
