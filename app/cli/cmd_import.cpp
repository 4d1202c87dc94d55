// tarvo import BOOK TABLE FILE.csv: one table from CSV, all rows or none.
#include "app/book/book.h"
#include "app/book/csv_import.h"
#include "app/cli/commands.h"

namespace tarvo::app {

namespace {

struct Args {
  std::string book, table, file;
};

Result<void> import(const Args& a) {
  Result<Db> db = open_book(a.book, true);
  if (!db) return db.failure();
  std::size_t rows = 0;
  try {
    // One transaction for the schema upgrade of an older book and the rows: a rejected file
    // leaves the book as it was, byte for byte.
    Transaction tx(*db);
    upgrade_book(*db);
    const Result<std::size_t> imported = import_csv_file(*db, a.table, a.file);
    if (!imported) return imported.failure();
    rows = *imported;
    tx.commit();
  } catch (const DbError& e) {
    return failure(a.book + ": " + e.what());
  }
  std::printf("imported %zu rows into %s\n", rows, a.table.c_str());
  return {};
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
