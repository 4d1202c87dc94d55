// One loan's call as `tarvo explain` shows it (app/explain/explanation.h), stored or fresh, and the
// two forms it is shown in: words for a person (app/explain/explanation_text.cpp) and the raw
// figures for a machine (app/explain/explanation_json.cpp). The words both forms share are here
// too, so that a date, a method or a mode reads the same in each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/book/key_names.h"
#include "app/explain/explanation.h"
#include "app/run/loan_traces.h"
#include "app/show/output.h"
#include "export/tarvo.h"
#include "host/record_view.h"

namespace tarvo::app::explained {

// One loan's call, stored or fresh, with what explain shows of it.
struct Loan {
  StoredCall call;
  std::vector<std::pair<std::string, double>> rows;  // concept, amount, in posting order
  // The row of each concept, in the order the plug-in posts them; nullptr when not charged.
  const std::pair<std::string, double>* posted[3] = {nullptr, nullptr, nullptr};
  std::vector<std::string> settings_read;  // in the order the call read them
  // MSP:F_Ult_Int and MSP:Per_I as the call left them (the elapsed-day method may set them).
  host::StoredDate f_ult_int_after;
  std::int32_t per_i_after = 0;
  std::vector<std::string> halts;  // the messages answered "go on"
  // The running total of principal through the entry before the one the walk chose, from the
  // book's schedule; none when the walk chose the first entry or none, or when the schedule no
  // longer gives the chosen entry the total the call reached.
  std::optional<double> total_before;
  bool dry_run = false;
  std::string run_at;  // the stored run's time
};

// The loan in words, one line each, every line through the escaping of text shown to a person;
// the employee's name and each posted concept's description beside their keys, as words has
// them.
std::string as_text(const ExplainOptions& o, const Loan& l, const KeyWords& words);
// The loan as one JSON object: its inputs, settings, concepts with their figures, and trace;
// employee_name, and each posted concept's concept_description, when the book keeps any (null
// for a key without one).
Json as_json(const ExplainOptions& o, const Loan& l, const KeyWords& words);

// A stored date as 'YYYY-MM-DD', or "none".
std::string date_words(host::StoredDate d);
// A day number held in a real (WorkRecord.FinInt), cut toward zero, as a date; "none" (words)
// or "" (ISO) when it holds none.
std::string day_words(double day);
std::string day_iso(double day);
// A date some days after a stored date; "" when it holds no date.
std::string days_after(host::StoredDate d, std::int32_t days);
// A figure as the plug-in holds it: the shortest decimal that reads back as the same real.
std::string num(double v);
std::string method_words(std::int32_t m);
// The line in plain words under the loan's halts (halt_words.h), from its call's figures.
std::string halt_words_of(const Loan& l);
std::string mode_words(std::string_view tp);
// A count of days as a person writes it: "1 day", "30 days", "-2 days".
std::string days_words(std::int64_t n);
bool actual_year(std::string_view base);
// The answer the plug-in kept of a setting (trace_json.h); a setting no local keeps is shown
// without its value.
std::optional<std::string> setting_value(const tarvo_trace& t, std::string_view name);
bool is_default(const Loan& l, std::string_view name);
// The period-day method fetches the balance as the book answered it; the elapsed-day method
// keeps what it fetched in the working record.
double fetched_balance(const Loan& l);
// The place of the entry the walk chose among the loan's entries: the last one it read.
std::int32_t chosen_entry(const tarvo_trace& t);
std::string trimmed(std::string s);

}  // namespace tarvo::app::explained
