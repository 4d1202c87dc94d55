// tarvo import BOOK TABLE FILE.csv: one table from CSV, all rows or none.
#include "app/book/book.h"
#include "app/book/csv_import.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, file;
};

int import(const Args& a) {
  std::string why;
  std::optional<Db> db = open_book(a.book, true, &why);
  if (!db) return fail(kExitBadInput, a.book + ": " + why);
  ImportResult r;
  try {
    // One transaction for the schema upgrade of an older book and the rows: a rejected file
    // leaves the book as it was, byte for byte.
    Transaction tx(*db);
    upgrade_book(*db);
    r = import_csv_file(*db, a.table, a.file);
    if (!r.ok()) return fail(kExitBadInput, r.error);
    tx.commit();
  } catch (const DbError& e) {
    return fail(kExitFailure, a.book + ": " + e.what());
  }
  std::printf("imported %zu rows into %s\n", r.rows, a.table.c_str());
  return kExitOk;
}

}  // namespace

void add_import(CLI::App& app, Registry& r) {
  auto* sub = app.add_subcommand("import", "load one table of a book from a CSV file");
  auto a = std::make_shared<Args>();
  sub->add_option("BOOK", a->book, "the book")->required();
  sub->add_option("TABLE", a->table,
                  "payroll_types, concept_configs, periods, loans, schedule, balances, settings")
      ->required();
  sub->add_option("FILE", a->file, "the CSV file; its header row names the columns")->required();
  sub->callback([&r, a] { r.action = [a] { return import(*a); }; });
}

}  // namespace tarvo::app
