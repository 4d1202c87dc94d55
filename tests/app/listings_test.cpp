// The list commands write each form from one list of columns: every column of the CSV is a
// field of the JSON under the same name, holding the same value, row by row.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// The rows of a CSV text as tarvo writes it (RFC 4180: quotes around a cell that needs them).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  rows.pop_back();  // after the last line's end
  return rows;
}

// A JSON value as the CSV writes it: a text as it is, null as nothing, a number as a number.
bool same(const json& j, const std::string& cell) {
  if (j.is_null()) return cell.empty();
  if (j.is_string()) return j.get<std::string>() == cell;
  if (j.is_number_integer()) return std::to_string(j.get<long long>()) == cell;
  return j.is_number() && !cell.empty() && std::stod(cell) == j.get<double>();
}

TEST_F(Cli, ListingsCarryTheSameFieldsInCsvAndJson) {
  const std::string book = demo_book();
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE schedule SET cuota = cuota + 1 WHERE loan = 'PR-0001'");  // a change
    db.exec("UPDATE loans SET tp_int = 'X' WHERE loan = 'PR-0002'");          // a finding
  }
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"}).code, 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* rows;  // where the JSON holds its rows; "": the JSON is their array
  };
  const Case cases[] = {
      {"runs", {"runs", book}, ""},
      {"settings", {"settings", book}, ""},
      {"periods", {"periods", book}, ""},
      {"diff", {"diff", book, "--period", "2026-01"}, "changes"},
      {"check", {"check", book}, "findings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "csv"});
    const Outcome csv = tarvo(args);
    args.back() = "json";
    const Outcome js = tarvo(args);
    ASSERT_EQ(csv.code, js.code) << csv.err << js.err;
    const std::vector<std::vector<std::string>> rows = csv_rows(csv.out);
    const json all = json::parse(js.out);
    const json& list = *c.rows ? all.at(c.rows) : all;
    ASSERT_EQ(rows.size(), list.size() + 1) << csv.out;  // the header, then one per row
    ASSERT_GT(list.size(), 0u) << js.out;
    for (std::size_t r = 0; r < list.size(); ++r) {
      ASSERT_EQ(rows[r + 1].size(), rows[0].size()) << csv.out;
      for (std::size_t k = 0; k < rows[0].size(); ++k) {
        ASSERT_TRUE(list[r].contains(rows[0][k])) << rows[0][k];
        EXPECT_TRUE(same(list[r][rows[0][k]], rows[r + 1][k]))
            << rows[0][k] << ": " << list[r][rows[0][k]] << " vs " << rows[r + 1][k];
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::app
