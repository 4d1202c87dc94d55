#include "app/book/check_list.h"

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

}  // namespace

Result<void> show_check(const CheckListOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  std::vector<Finding> found;
  UnnamedKeys unnamed;
  try {
    found = check_book(*db);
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
  } else {
    Listing<Finding> listing(out, a.format, finding_columns());
    for (const Finding& f : found) listing.add(f);
    if (listing.format() == Format::json) {
      out.write(dump_json(Json{{"book", a.book},
                               {"findings", listing.json()},
                               {"employees_without_name", unnamed.employees},
                               {"concepts_without_description", unnamed.concepts}},
                          2) +
                "\n");
    }
  }
  if (Result<void> flushed = flush_output(out); !flushed) return flushed;
  if (found.empty()) return {};
  return bad_input(a.book + ": " + std::to_string(found.size()) +
                   (found.size() == 1 ? " finding" : " findings"));
}

}  // namespace tarvo::app
