// Fuzzes the CSV importer: the first byte chooses the table, the rest is the file. Against a
// small book that already holds one row of each table (so references and duplicate keys are
// both reachable), every input must give a count of rows or one line of error; on an error
// the book must be exactly as it was. Each input's import is undone afterwards, so every
// input meets the same book.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/book/book.h"
#include "app/book/csv_import.h"
#include "book_checksum.h"

namespace {

using tarvo::app::Db;

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "csv_fuzz: %s %s\n", what, detail.c_str());
  std::abort();
}

Db& book() {
  static Db db = [] {
    Db d(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    tarvo::app::init_schema(d);
    d.exec(R"sql(
      INSERT INTO payroll_types VALUES ('T1', 1, 1, 30);
      INSERT INTO concept_configs VALUES ('C1', 'C100', 'C101', 0, 'C102', 0);
      INSERT INTO periods VALUES ('P1', 'T1', '2026-01-01', '2026-01-31');
      INSERT INTO loans VALUES ('PR-1', 'E-1', 'T1', 'C1', '2026-01-01', 1000, 100, 'A', 12,
                                30, NULL, 2, 'J');
      INSERT INTO schedule VALUES ('PR-1', 1, 100, 120);
      INSERT INTO balances VALUES ('PR-1', 'C100', 500);
      INSERT INTO settings VALUES ('', 'MSP:TpCalcInt', 'N', NULL, NULL, NULL);
    )sql");
    return d;
  }();
  return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Db& db = book();
  const auto tables = tarvo::app::importable_tables();
  const std::string_view table = tables[data[0] % tables.size()].name;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string why;
  const std::string before = tarvo::testing::book_checksum(db.get(), &why);
  if (before.empty()) fail("cannot fingerprint the book:", why);
  db.exec("SAVEPOINT fuzz_input");
  const tarvo::app::Result<std::size_t> r = tarvo::app::import_csv(db, table, text, "fuzz.csv");
  if (!r) {
    const std::string& error = r.failure().message;
    if (error.find('\n') != std::string::npos) fail("an error of more than one line:", error);
    if (tarvo::testing::book_checksum(db.get()) != before) fail("a rejected file changed the book");
  }
  db.exec("ROLLBACK TO fuzz_input; RELEASE fuzz_input");
  return 0;
}
