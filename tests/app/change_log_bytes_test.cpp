// What the change log keeps of a change, in bytes: the rows an update changed packed, the rows
// an undo removed as the import's keys, and a loan's rows read back by its key alone; and that
// log, log -v and undo read them as they always did.
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/change_list.h"
#include "app/book/sqlite_db.h"
#include "change_log_fixture.h"

namespace tarvo::app {
namespace {

class ChangeLogBytes : public ChangeLogCli {};

// What an office brings in every month when its own system keeps the ledger: every loan's
// balance and amortizado, by --update. The log keeps each row's key and the figures before and
// after, packed; log -v lists them and undo puts them back, as from the session's own form.
TEST_F(ChangeLogBytes, AMonthsLedgerBroughtInIsKeptInAFewBytesARow) {
  const std::string book = (dir / "gen.db").string();
  ASSERT_EQ(tarvo({"gen", book, "--loans", "200", "--entries", "3", "--seed", "5"}).code, 0);
  const std::string before = inputs_of(book);
  std::vector<std::string> loans;
  std::string balances = "loan,concept,balance\n", amortizado = "loan,amortizado\n";
  {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT loan, concept, balance FROM balances ORDER BY loan, concept");
    while (q.step()) {
      balances += std::string(q.text(0)) + "," + std::string(q.text(1)) + "," +
                  std::to_string(q.real(2) > 500 ? q.real(2) - 412.37 : q.real(2) + 3) + "\n";
    }
    Stmt l(db.get(), "SELECT loan, amortizado FROM loans ORDER BY loan");
    while (l.step()) {
      loans.emplace_back(l.text(0));
      amortizado += loans.back() + "," + std::to_string(l.real(1) + 250.5) + "\n";
    }
  }
  struct Case {
    const char* name;
    const char* table;
    const std::string& csv;
  };
  const Case cases[] = {{"balances", "balances", balances}, {"amortizado", "loans", amortizado}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = (dir / "month.csv").string();
    spit(csv, c.csv);
    ASSERT_EQ(tarvo({"import", book, c.table, csv, "--update"}).code, 0);
    const nlohmann::json set = log_json(book).back();
    const std::int64_t rows = set["rows"];
    EXPECT_GE(rows, 200);
    // The session's own form takes some 40 bytes a balance and 55 a loan's amortizado.
    EXPECT_LE(stored_bytes(book, set["set"]), 20u * static_cast<std::size_t>(rows));
  }
  // Each row as the update changed it, the row before and after to the bit.
  const nlohmann::json rows = log_json(book, {"-v", "--loan", loans[7]});
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.back()["key"], "[\"" + loans[7] + "\"]");
  const double after = nlohmann::json::parse(std::string(rows.back()["after"]))["amortizado"];
  const double was = nlohmann::json::parse(std::string(rows.back()["before"]))["amortizado"];
  EXPECT_EQ(after, std::stod(std::to_string(was + 250.5)));
  {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt held(db.get(), "SELECT amortizado FROM loans WHERE loan = ?1");
    held.bind(1, std::string_view(loans[7]));
    ASSERT_TRUE(held.step());
    EXPECT_EQ(after, held.real(0));
  }
  // Both undone: the book as generated.
  for (int i = 0; i < 2; ++i) {
    const Outcome u = tarvo({"undo", book});
    ASSERT_EQ(u.code, 0) << u.err;
  }
  EXPECT_EQ(inputs_of(book), before);
}

// A real that is not a whole number of cents, or too large to be one, is kept whole: the log
// lists it to the bit and an undo puts back the figure before to the bit.
TEST_F(ChangeLogBytes, EveryRealIsListedAndPutBackToTheBit) {
  const std::string book = small_book();
  struct Case {
    const char* name;
    const char* value;  // as the file holds it
    const char* after;  // as log -v lists it
  };
  const Case cases[] = {
      {"cents", "1234.5", "{\"monto\":1234.5}"},
      {"a third of a cent", "0.003333", "{\"monto\":0.003333}"},
      {"negative cents", "-17.25", "{\"monto\":-17.25}"},
      {"beyond whole cents", "99999999999999.99", "{\"monto\":99999999999999.98}"},
      {"tiny", "1e-300", "{\"monto\":1e-300}"},
      {"a sum's last bit", "0.30000000000000004", "{\"monto\":0.30000000000000004}"},
  };
  const std::string before = inputs_of(book);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string csv = (dir / "monto.csv").string();
    spit(csv, std::string("loan,monto\nL-1,") + c.value + "\nL-2," + c.value + "\n");
    ASSERT_EQ(tarvo({"import", book, "loans", csv, "--update"}).code, 0);
    const nlohmann::json rows = log_json(book, {"-v"});
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[rows.size() - 2]["after"], c.after);
    EXPECT_EQ(rows.back()["after"], c.after);
    ASSERT_EQ(tarvo({"undo", book}).code, 0);
    EXPECT_EQ(inputs_of(book), before);
  }
}

// The undo of an import removes the rows it inserted while they hold what went in, so its own
// change set keeps them as the import's keys: a byte, where every value of every row was kept
// again before. Both levels still undo, to the book as it was.
TEST_F(ChangeLogBytes, AnUndoOfAnImportKeepsTheRowsItRemovedAsTheImportsKeys) {
  const std::string book = small_book();
  const std::string before = inputs_of(book);
  constexpr int kLoans = 40, kEntries = 6;
  std::string loans = "loan,employee,payroll_type,config,monto\n";
  std::string schedule = "loan,capital,cuota\n";
  for (int i = 10; i < 10 + kLoans; ++i) {
    const std::string l = "NEW-LOAN-" + std::to_string(i);
    loans += l + ",E-" + std::to_string(i) + ",MEN,K,5000\n";
    for (int e = 0; e < kEntries; ++e) schedule += l + ",100.25,120.5\n";
  }
  for (const auto& [table, csv] : {std::pair{"loans", &loans}, std::pair{"schedule", &schedule}}) {
    const std::string file = (dir / "new.csv").string();
    spit(file, *csv);
    ASSERT_EQ(tarvo({"import", book, table, file}).code, 0);
  }
  const std::int64_t imported = log_json(book).back()["set"];
  ASSERT_EQ(tarvo({"undo", book}).code, 0);
  const nlohmann::json undo = log_json(book).back();
  EXPECT_EQ(undo["command"], "undo");
  EXPECT_EQ(undo["rows"], kLoans * kEntries);
  // Every value of the 240 entries kept again took some 35 bytes an entry.
  EXPECT_LE(stored_bytes(book, undo["set"]), 8u);
  // log -v lists each row removed, as the import had inserted it.
  const nlohmann::json rows = log_json(book, {"-v", "--loan", "NEW-LOAN-12"});
  std::vector<nlohmann::json> removed;
  for (const nlohmann::json& r : rows) {
    if (r["set"] == undo["set"]) removed.push_back(r);
  }
  ASSERT_EQ(removed.size(), static_cast<std::size_t>(kEntries));
  EXPECT_EQ(removed[2]["key"], "[\"NEW-LOAN-12\",3]");
  EXPECT_EQ(removed[2]["before"], "(as change set " + std::to_string(imported) + " inserted it)");
  EXPECT_TRUE(removed[2]["after"].is_null()) << removed[2];
  // The loans' import is undone next, and the book is as it was.
  ASSERT_EQ(tarvo({"undo", book}).code, 0);
  EXPECT_EQ(inputs_of(book), before);
  EXPECT_EQ(log_json(book).back()["rows"], kLoans);
}

// The statements that read back the rows of a table while f runs, on every connection opened.
int row_reads(const std::function<void()>& f) {
  static int reads = 0;
  reads = 0;
  const auto entry = +[](sqlite3* db, char**, const sqlite3_api_routines*) -> int {
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT,
        [](unsigned, void*, void* stmt, void*) {
          const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
          if (sql.rfind("SELECT * FROM \"", 0) == 0) ++reads;
          return 0;
        },
        nullptr);
    return SQLITE_OK;
  };
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(entry));
  f();
  sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(entry));
  return reads;
}

// log --loan K reads back the rows an import inserted for K alone, not those of every loan.
TEST_F(ChangeLogBytes, ALoansRowsAreReadBackByItsOwnKey) {
  const std::string book = small_book();
  constexpr int kLoans = 30;
  std::string loans = "loan,employee,payroll_type,config\n", schedule = "loan,capital,cuota\n";
  for (int i = 10; i < 10 + kLoans; ++i) {
    loans += "NEW-" + std::to_string(i) + ",E,MEN,K\n";
    for (int e = 0; e < 4; ++e) schedule += "NEW-" + std::to_string(i) + ",1,2\n";
  }
  for (const auto& [table, csv] : {std::pair{"loans", &loans}, std::pair{"schedule", &schedule}}) {
    const std::string file = (dir / "new.csv").string();
    spit(file, *csv);
    ASSERT_EQ(tarvo({"import", book, table, file}).code, 0);
  }
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "the sets");
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Output out(f);
    const ChangeLogOptions o{book, std::string("NEW-21"), std::nullopt, verbose, Format::json};
    // Its loans row and its schedule's run, at most.
    EXPECT_LE(row_reads([&] { EXPECT_TRUE(show_change_log(o, out)); }), 2);
    std::rewind(f);
    std::string text;
    for (int ch; (ch = std::fgetc(f)) != EOF;) text += static_cast<char>(ch);
    std::fclose(f);
    const nlohmann::json listed = nlohmann::json::parse(text);
    std::size_t n = 0;
    for (const nlohmann::json& r : listed) n += verbose ? 1 : static_cast<std::size_t>(r["rows"]);
    EXPECT_EQ(n, 5u);
  }
}

}  // namespace
}  // namespace tarvo::app
