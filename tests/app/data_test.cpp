// Getting a book's data in and out as an office does: the templates and the schema of the
// tables, the example book, export and import back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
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

}  // namespace
}  // namespace tarvo::app
