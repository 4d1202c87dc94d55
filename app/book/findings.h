// The findings of `tarvo check` (app/book/book_check.h), one file per kind of trap: the
// loans' own values (loan_findings.cpp), their schedules against their amortizado
// (schedule_findings.cpp), the keys and codes the host's fields cut (code_findings.cpp), the
// settings (setting_rules.cpp), the periods (period_findings.cpp),
// the closes (closed_rows.cpp) and the file itself (file_findings.cpp). check_book calls them
// in that order; each appends its findings sorted by key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/book_check.h"
#include "app/book/sqlite_db.h"
#include "host/cep.h"
#include "host/tab_n.h"

namespace tarvo::app::findings {

// What the host's fields hold: the schedule file's loan key and a posted row's concept.
inline constexpr std::size_t kScheduleKeyBytes = host::cep::Prestamo.size - 1;
inline constexpr std::size_t kConceptBytes = host::tab_n::Concepto.size - 1;
inline const std::string kKeyBytes = std::to_string(kScheduleKeyBytes);
inline const std::string kConcept = std::to_string(kConceptBytes);

// The host compares texts blank-padded: blanks at the end never count. Lengths are in bytes,
// as the record fields count them.
std::string bytes_of(const std::string& text);
// The text as a field of n bytes holds it, without the blanks at its end.
std::string cut_to(const std::string& text, const std::string& n);
// A text as the host compares it, without the blanks at its end.
std::string_view trimmed(std::string_view s);
std::string q(std::string_view s);

void add(std::vector<Finding>& out, std::string kind, std::string table, std::string key,
         std::string problem, std::string effect);

// The rules about one loan's own values, codes and balance (loan_findings.cpp).
void loan_findings(Db& db, std::vector<Finding>& out);
// Amortizado beside a running total of the loan's schedule, and entries the walk never stops
// at (schedule_findings.cpp).
void schedule_totals(Db& db, std::vector<Finding>& out);
// Loan keys that agree in the schedule file's key; concept codes cut or merged when posted.
void shared_schedule_keys(Db& db, std::vector<Finding>& out);
void concept_codes(Db& db, std::vector<Finding>& out);
// Payroll types without a period, periods that end before they start or share days.
void periods(Db& db, std::vector<Finding>& out);
// SQLite's integrity_check and foreign_key_check, the rows named by their keys.
void file_checks(Db& db, std::vector<Finding>& out);

}  // namespace tarvo::app::findings
