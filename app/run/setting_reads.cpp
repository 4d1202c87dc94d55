/*
 * Tests the settings each loan read against the setting rules, counts the loans with a finding and
 * words the result as one note. Loans and merged ranges both go through name(), which drops
 * repeats and keeps the list short.
 */
#include "app/run/setting_reads.h"

#include "app/book/setting_rules.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

bool has_finding(std::string_view name, std::string_view answer) {
  return setting_finding("", name, answer).has_value();
}

void SettingReads::name(const Read& r) {
  for (const Read& f : first) {
    // The same setting with another value is a separate entry.
    if (f.name == r.name && f.value == r.value) return;
  }
  if (first.size() < kSettingsNamed) first.push_back(r);
}

void SettingReads::loan(std::span<const BookHooks::Read> reads) {
  bool any = false;
  for (const BookHooks::Read& r : reads) {
    const std::optional<Finding> f = setting_finding("", r.name, r.answer);
    if (!f) continue;
    any = true;
    name({r.name, r.answer, f->effect});
  }
  // A loan with several findings still counts once.
  if (any) ++loans;
}

void SettingReads::add(const SettingReads& later) {
  loans += later.loans;
  // Going through name() keeps the rule across ranges: A, B joined with B, C, D gives A, B, C.
  for (const Read& r : later.first) name(r);
}

std::string SettingReads::note(std::string_view period, std::string_view book) const {
  if (loans == 0) return {};
  std::string out = count_of(loans, "loan") + " of period " + std::string(period) +
                    " read a setting with a finding: ";
  for (std::size_t i = 0; i < first.size(); ++i) {
    out += (i ? "; " : "") + first[i].name + " " + quote_value(first[i].value) + " (" +
           first[i].effect + ")";
  }
  return out + "; see tarvo check " + std::string(book);
}

}  // namespace tarvo::app
