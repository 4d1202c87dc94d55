#include "app/book/check_list.h"

#include <map>
#include <string_view>

#include "app/book/book.h"
#include "app/book/book_check.h"
#include "app/book/key_names.h"
#include "app/show/printable.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// A finding's parts, as the machine forms carry them. A person reads each finding as a short
// paragraph instead (what is wrong, what it does to the money), since its parts are sentences.
std::vector<ListColumn<Finding>> finding_columns() {
  return {
      {{"kind"}, [](const Finding& f) { return Cell(f.kind); }, in_machine},
      {{"table"}, [](const Finding& f) { return Cell(f.table); }, in_machine},
      {{"key"}, [](const Finding& f) { return Cell(f.key); }, in_machine},
      {{"problem"}, [](const Finding& f) { return Cell(f.problem); }, in_machine},
      {{"effect"}, [](const Finding& f) { return Cell(f.effect); }, in_machine},
  };
}

void write_paragraphs(Output& out, const std::string& book, const std::vector<Finding>& found) {
  if (found.empty()) out.write("no findings in " + printable(book) + "\n");
  for (const Finding& f : found) {
    out.write(printable(f.table) + (f.key.empty() ? "" : " " + printable(f.key)) + "\n");
    out.write("  wrong: " + printable(f.problem) + "\n");
    out.write("  money: " + printable(f.effect) + "\n");
  }
}

// The keys without the office's words for them: information, not a finding, since a run
// charges them the same; they only read as bare codes in the listings and the report.
std::vector<std::pair<std::string, const std::vector<std::string>*>> information(
    const UnnamedKeys& u) {
  return {{"employees without a name", &u.employees},
          {"concepts without a description", &u.concepts}};
}

void write_information(Output& out, const UnnamedKeys& u) {
  for (const auto& [what, keys] : information(u)) {
    if (keys->empty()) continue;
    std::string line = "information: " + std::to_string(keys->size()) + " " + what + ":";
    for (const std::string& k : *keys) line += " " + printable(k);
    out.write(line + "\n");
  }
}

// The loans retired from a period at or before every open period of their payroll type: no
// run to come calls them, so what is wrong with their inputs changes no money. Each with the
// period it was retired from.
std::map<std::string, std::string, std::less<>> retired_for_good(Db& db) {
  Stmt q(db.get(),
         "SELECT r.loan, r.from_period FROM retired_loans r JOIN loans l ON l.loan = r.loan "
         "JOIN periods f ON f.id = r.from_period WHERE NOT EXISTS (SELECT 1 FROM periods p "
         "WHERE p.payroll_type = l.payroll_type AND (p.last_day, p.id) < (f.last_day, f.id) "
         "AND p.id NOT IN (SELECT period FROM closes WHERE reopened_at IS NULL))");
  std::map<std::string, std::string, std::less<>> out;
  while (q.step()) out.emplace(q.text(0), q.text(1));
  return out;
}

// The loan a finding is about when it is about one loan's rows: its key, or a schedule
// entry's loan; empty otherwise.
std::string_view loan_of(const Finding& f) {
  if (f.table == "loans" || f.table == "balances") return f.key;
  if (f.table == "schedule") return std::string_view(f.key).substr(0, f.key.rfind(", "));
  return {};
}

// The findings of loans retired for good, taken out of found: information, not a finding.
std::vector<Finding> set_aside_retired(Db& db, std::vector<Finding>& found) {
  const auto retired = retired_for_good(db);
  std::vector<Finding> aside;
  if (retired.empty()) return aside;
  std::vector<Finding> kept;
  for (Finding& f : found) {
    const auto r = retired.find(loan_of(f));
    if (r == retired.end()) {
      kept.push_back(std::move(f));
      continue;
    }
    f.effect = "none: the loan is retired from period " + r->second + " on, and no run to come " +
               "calls it";
    aside.push_back(std::move(f));
  }
  found = std::move(kept);
  return aside;
}

void write_retired(Output& out, const std::vector<Finding>& aside) {
  for (const Finding& f : aside) {
    out.write("information: " + printable(f.table) + " " + printable(f.key) + ": " +
              printable(f.problem) + "; " + printable(f.effect) + "\n");
  }
}

}  // namespace

Result<void> show_check(const CheckListOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  std::vector<Finding> found, aside;
  UnnamedKeys unnamed;
  try {
    found = check_book(*db);
    aside = set_aside_retired(*db, found);
    unnamed = unnamed_keys(*db);
  } catch (const DbError& e) {
    // Caught here, not at the command's edge: a file too damaged to be read through is itself
    // the finding.
    found.push_back({"integrity", "(file)", "", e.what(),
                     "the book's file is damaged: what a run reads from it may be wrong or "
                     "missing"});
  }
  if (a.format == Format::table) {
    write_paragraphs(out, a.book, found);
    write_information(out, unnamed);
    write_retired(out, aside);
  } else {
    Listing<Finding> listing(out, a.format, finding_columns());
    listing.keep_json();  // written inside the check's own object
    for (const Finding& f : found) listing.add(f);
    if (listing.format() == Format::json) {
      Json j = {{"book", a.book},
                {"findings", listing.json()},
                {"employees_without_name", unnamed.employees},
                {"concepts_without_description", unnamed.concepts}};
      if (!aside.empty()) {
        Listing<Finding> retired(out, a.format, finding_columns());
        retired.keep_json();
        for (const Finding& f : aside) retired.add(f);
        j["retired_loans"] = retired.json();
      }
      out.write(dump_json(j, 2) + "\n");
    }
  }
  if (Result<void> flushed = flush_output(out); !flushed) return flushed;
  if (found.empty()) return {};
  return bad_input(a.book + ": " + std::to_string(found.size()) +
                   (found.size() == 1 ? " finding" : " findings"));
}

}  // namespace tarvo::app
