// Getting a book's data in and out as an office does: the templates and the schema of the
// tables, the example book, export and import back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t nl = s.find('\n', at);
    out.push_back(s.substr(at, nl - at));
    at = nl == std::string::npos ? s.size() : nl + 1;
  }
  return out;
}

TEST_F(Cli, TemplatesOfAllTablesMakeABookThatRuns) {
  const std::string book = (dir / "t.db").string();
  ASSERT_EQ(tarvo({"init", book}).code, 0);
  for (const TableDef& t : importable_tables()) {
    SCOPED_TRACE(std::string(t.name));
    const Outcome tpl = tarvo({"template", std::string(t.name)});
    ASSERT_EQ(tpl.code, 0) << tpl.err;
    const std::vector<std::string> lines = lines_of(tpl.out);
    ASSERT_EQ(lines.size(), 2u) << tpl.out;
    std::string header;
    for (const Column& c : t.columns) header += (header.empty() ? "" : ",") + std::string(c.name);
    EXPECT_EQ(lines[0], header);
    spit(dir / "t.csv", tpl.out);
    const Outcome imp = tarvo({"import", book, std::string(t.name), (dir / "t.csv").string()});
    EXPECT_EQ(imp.code, 0) << imp.err;
    EXPECT_EQ(imp.err, "") << "a template row has a finding";
  }
  EXPECT_EQ(tarvo({"check", book}).code, 0);
  const Outcome run = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(lines_of(run.out).size(), 4u) << "installment, interest and additional charge\n"
                                          << run.out;
  EXPECT_EQ(tarvo({"template", "loan"}).code, 2);
}

TEST_F(Cli, SchemaSaysWhatEachColumnIs) {
  const Outcome all = tarvo({"schema"});
  ASSERT_EQ(all.code, 0) << all.err;
  std::size_t last = 0;
  for (const TableDef& t : importable_tables()) {
    // The tables in the order they can be imported.
    const std::size_t at = all.out.find(std::string(t.name) + " (key: ");
    ASSERT_NE(at, std::string::npos) << t.name;
    EXPECT_GE(at, last) << t.name;
    last = at;
    const Outcome one = tarvo({"schema", std::string(t.name)});
    ASSERT_EQ(one.code, 0);
    for (const Column& c : t.columns) {
      bool listed = false;
      for (const std::string& line : lines_of(one.out)) {
        listed = listed || (line.rfind(std::string(c.name) + " ", 0) == 0 &&
                            line.find(std::string(c.meaning)) != std::string::npos &&
                            line.find(c.required ? "yes" : "no") != std::string::npos);
      }
      EXPECT_TRUE(listed) << t.name << "." << c.name << "\n" << one.out;
    }
  }
  EXPECT_NE(all.out.find("<= 20 bytes"), std::string::npos);
  EXPECT_NE(all.out.find("a payroll_types.id"), std::string::npos);
  const Outcome bad = tarvo({"schema", "loan"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("tables: payroll_types, "), std::string::npos) << bad.err;
}

TEST_F(Cli, ExampleBookLoadsInOrderAndRuns) {
  const std::string book = (dir / "ex.db").string();
  ASSERT_EQ(tarvo({"init", book}).code, 0);
  for (const TableDef& t : importable_tables()) {
    const std::string file =
        std::string(TARVO_EXAMPLES_DIR) + "/book/" + std::string(t.name) + ".csv";
    const Outcome imp = tarvo({"import", book, std::string(t.name), file});
    EXPECT_EQ(imp.code, 0) << t.name << ": " << imp.err;
    EXPECT_EQ(imp.err, "") << t.name;
  }
  EXPECT_EQ(tarvo({"check", book}).code, 0);
  const Outcome run = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_GT(lines_of(run.out).size(), 4u) << run.out;
}

// Every row of the importable tables, each value with its SQL type (as .dump writes them).
std::string dump_of(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string out;
  for (const TableDef& t : importable_tables()) {
    std::string cols, key;
    for (const Column& c : t.columns) {
      cols +=
          (cols.empty() ? "" : " || ',' || ") + std::string("quote(") + std::string(c.name) + ")";
    }
    for (std::string_view k : t.key) key += (key.empty() ? "" : ", ") + std::string(k);
    Stmt q(db.get(), "SELECT " + cols + " FROM " + std::string(t.name) + " ORDER BY " + key);
    out += std::string(t.name) + ":\n";
    while (q.step()) out += std::string(q.text(0)) + "\n";
  }
  return out;
}

// Export then init and import of every table gives the same rows, values and types, for the
// demo book (run once, so with write-backs) and for values a CSV file can get wrong: texts
// with the delimiter, quotes, line breaks or what a spreadsheet takes for a formula, reals
// without a short decimal, a setting without a description beside one with an empty one.
TEST_F(Cli, ExportThenImportGivesTheSameBook) {
  const std::string demo = demo_book();
  const std::string odd =
      book_of("odd.db",
              {
                  {"payroll_types", "id,divisor,factor,max_dias\nMEN,3,0.1,30.5\n"},
                  {"concept_configs",
                   "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\n"
                   "\"K,1\",C1,C2,-0.30000000000000004,\"=C3\",1e-300\n"},
                  {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
                  {"loans",
                   "loan,employee,payroll_type,config,f_ini_int,monto,tp_int\n"
                   "-L1,\"Jos\u00e9 \"\"Pepe\"\"\",MEN,\"K,1\",2025-01-01,1234.5678901234567,A\n"
                   "L;2,\"+E2\",MEN,\"K,1\",,0.1,V\n"},
                  {"schedule", "loan,seq,capital,cuota\n-L1,7,100.25,0.1\n-L1,9,1e10,2\n"},
                  {"balances", "loan,concept,balance\n-L1,C1,99.99\n"},
                  {"settings",
                   "scope,name,value,description,type_name\n"
                   ",MSP:TpCalcInt,N,,\n"
                   ",MSPDEBUGINT,0,\"\",\"two\nlines\"\n"
                   "-L1x,tarvo.note,\"@x\",\"a;b,c\",\n"},
              });
  for (const std::string& book : {demo, odd}) {
    for (const char* delimiter : {",", ";", "tab"}) {
      SCOPED_TRACE(book + " " + delimiter);
      const std::string copy = (dir / "copy.db").string();
      fs::remove(copy);
      ASSERT_EQ(tarvo({"init", copy}).code, 0);
      for (const TableDef& t : importable_tables()) {
        const fs::path file = dir / (std::string(t.name) + ".csv");
        fs::remove(file);
        const Outcome ex = tarvo({"export", book, std::string(t.name), "--output", file.string(),
                                  "--delimiter", delimiter});
        ASSERT_EQ(ex.code, 0) << ex.err;
        if (std::string(delimiter) != ",") continue;
        const Outcome imp = tarvo({"import", copy, std::string(t.name), file.string()});
        ASSERT_EQ(imp.code, 0) << t.name << ": " << imp.err << "\n" << slurp(file);
      }
      if (std::string(delimiter) == ",") {
        EXPECT_EQ(dump_of(copy), dump_of(book));
      }
    }
  }
}

TEST_F(Cli, ExportWritesAWholeFileOrNone) {
  const std::string book = small_book();
  const fs::path file = dir / "loans.csv";
  spit(file, "mine\n");
  const Outcome taken = tarvo({"export", book, "loans", "--output", file.string()});
  EXPECT_EQ(taken.code, 2);
  EXPECT_NE(taken.err.find("--force"), std::string::npos) << taken.err;
  EXPECT_EQ(slurp(file), "mine\n");
  const Outcome forced = tarvo({"export", book, "loans", "--output", file.string(), "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(slurp(file), tarvo({"export", book, "loans"}).out);
  const Outcome results = tarvo({"export", book, "results"});
  EXPECT_EQ(results.code, 0);
  EXPECT_EQ(results.out.rfind("period,seq,employee,loan,concept,amount\n", 0), 0u) << results.out;
  EXPECT_EQ(tarvo({"export", book, "nope"}).code, 2);
  EXPECT_EQ(tarvo({"export", book, "loans", "--delimiter", "|"}).code, 2);
  // Nothing left beside the file.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir))
    files += e.path().string().find("loans.csv.") != std::string::npos;
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace tarvo::app
