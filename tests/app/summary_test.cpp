// For accounting: `tarvo summary` over a range of periods and `tarvo export BOOK journal`.
// The summary of each period equals the totals its results print, its kind columns equal the
// rows of each configured concept, and the journal read back as import reads a CSV adds up to
// the run's totals by concept.
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/book/csv_reader.h"
#include "app/book/csv_source.h"
#include "app/show/money.h"
#include "app/show/output.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

// A real in whole cents, as a person is shown it.
std::int64_t cents(double v) {
  return std::llround(v * 100);
}

class Summary : public StampedCli {
 protected:
  // The demo book with 2025-12 and 2026-01 closed and 2026-02 run but open.
  std::string three_months() {
    const std::string book = demo_book();
    EXPECT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
    const Outcome run = tarvo({"run", book, "--period", "2026-02", "--on-halt", "continue"});
    EXPECT_EQ(run.code, 0) << run.err;
    return book;
  }

  json summary(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"summary"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--format", "json"});
    const Outcome r = tarvo(all);
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out);
  }

  // The totals by concept that `tarvo results` prints for the period: rows and cents.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> results_totals(
      const std::string& book, const std::string& period) {
    const Outcome r = tarvo({"results", book, "--period", period, "--format", "json"});
    EXPECT_EQ(r.code, 0) << r.err;
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> totals;
    const json out = json::parse(r.out);
    for (const json& t : out["totals"]) {
      totals[t["concept"]] = {t["rows"].get<std::int64_t>(), cents(t["amount"].get<double>())};
    }
    return totals;
  }
};

// Each period's line equals its results' totals; each kind's column equals, to the cent, the
// rows whose concept is that kind's configured code (an independent reading with SQL); and the
// lines by concept of one period equal its totals by concept.
TEST_F(Summary, EqualsEachPeriodsTotals) {
  const std::string book = three_months();
  const json lines = summary({book});
  ASSERT_EQ(lines.size(), 2u) << lines.dump();  // 2026-02 is open
  for (const json& line : lines) {
    const std::string period = line["period"];
    SCOPED_TRACE(period);
    EXPECT_EQ(line["state"], "closed");
    std::int64_t rows = 0, total = 0;
    for (const auto& [concept_code, t] : results_totals(book, period)) {
      rows += t.first;
      total += t.second;
    }
    EXPECT_EQ(line["rows"], rows);
    EXPECT_EQ(cents(line["total"]), total);
    const char* codes[] = {"cpt_cuota", "cpt_int", "cpt_adic"};
    const char* kinds[] = {"installment", "interest", "additional"};
    for (int k = 0; k < 3; ++k) {
      const std::string by_sql =
          query(book, std::string("SELECT count(*), coalesce(sum(r.amount), 0) FROM results r "
                                  "JOIN loans l ON l.loan = r.loan JOIN concept_configs c ON "
                                  "c.id = l.config WHERE r.period = '") +
                          period + "' AND r.concept = substr(c." + codes[k] + ", 1, 4)");
      const std::string kind = kinds[k];
      EXPECT_EQ(by_sql.substr(0, by_sql.find('|')), std::to_string(line[kind + "_rows"].get<int>()))
          << kind;
      EXPECT_EQ(cents(std::stod(by_sql.substr(by_sql.find('|') + 1))), cents(line[kind])) << kind;
    }
    const json by_concept = summary({book, "--from", period, "--to", period, "--by", "concept"});
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;
    for (const json& c : by_concept) got[c["concept"]] = {c["rows"], cents(c["total"])};
    EXPECT_EQ(got, results_totals(book, period));
  }
}

// Closed periods only unless --include-open, which marks the open ones; the range holds the
// periods whose last day falls from --from's first day to --to's last day.
TEST_F(Summary, RangeAndOpenPeriods) {
  const std::string book = three_months();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> periods;  // "id state"
  };
  const Case cases[] = {
      {"closed only", {}, {"2025-12 closed", "2026-01 closed"}},
      {"open marked", {"--include-open"}, {"2025-12 closed", "2026-01 closed", "2026-02 open"}},
      {"from", {"--from", "2026-01", "--include-open"}, {"2026-01 closed", "2026-02 open"}},
      {"to", {"--to", "2026-01"}, {"2025-12 closed", "2026-01 closed"}},
      {"one month", {"--from", "2026-01", "--to", "2026-01"}, {"2026-01 closed"}},
      // The fortnight 2026-01A ends in January, but it was never run: nothing to sum.
      {"fortnight's range", {"--from", "2026-01A", "--to", "2026-01A"}, {}},
      {"open left out", {"--from", "2026-02"}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {book};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> got;
    for (const json& l : summary(args)) {
      got.push_back(l["period"].get<std::string>() + " " + l["state"].get<std::string>());
    }
    EXPECT_EQ(got, c.periods) << c.name;
  }
  const Outcome left = tarvo({"summary", book});
  EXPECT_NE(left.err.find("1 open period left out (--include-open adds it)"), std::string::npos)
      << left.err;
}

// Which charge a row is comes from its loan's trace: a configuration whose installment C100A
// and additional charge C100B both post as "C100" has one row of each for L-1, and for L-2,
// which has no schedule entry and so no installment, one additional charge, not an installment.
TEST_F(Summary, KindsOfAConceptCodeSharedByTwoCharges) {
  const std::string book =
      book_of("shared.db",
              {{"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
               {"concept_configs",
                "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C100A,C101,0,C100B,0\n"},
               {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
               {"loans", std::string(kLoanColumns) + "L-1,E1,MEN,K,2025-01-01,1000,0,,0,0,,2,J\n" +
                             "L-2,E2,MEN,K,2025-01-01,1000,0,,0,0,,2,J\n"},
               {"schedule", "loan,capital,cuota\nL-1,100,120\n"},
               {"balances", "loan,concept,balance\nL-1,C100A,900\nL-2,C100A,900\n"}});
  ASSERT_EQ(tarvo({"run", book, "--period", "P1"}).code, 0);
  ASSERT_EQ(query(book, "SELECT loan, concept FROM results ORDER BY seq"),
            "L-1|C100\nL-1|C100\nL-2|C100\n");
  const json lines = summary({book, "--include-open", "--by", "concept"});
  ASSERT_EQ(lines.size(), 1u) << lines.dump();
  EXPECT_EQ(lines[0]["installment_rows"], 1);
  EXPECT_EQ(cents(lines[0]["installment"]), 12000);
  EXPECT_EQ(lines[0]["additional_rows"], 2);
  EXPECT_EQ(lines[0]["rows"], 3);
  const Outcome journal = tarvo({"export", book, "journal", "--period", "P1"});
  for (const char* line :
       {",E1,C100,installment,1,120\n", ",E1,C100,additional,1,", ",E2,C100,additional,1,"}) {
    EXPECT_NE(journal.out.find(line), std::string::npos) << line << journal.out;
  }
}

// A run of the first release kept no trace: its rows are told apart by the loans'
// configurations (C100, C200: installments; C101, C201: interest; C102: additional charge).
TEST_F(Summary, KindsOfARunThatKeptNoTrace) {
  const fs::path book = dir / "v1.db";
  fs::copy_file(fs::path(TARVO_BOOKS_DIR) / "v1.db", book);
  std::map<std::string, std::string> got;
  for (const json& l : summary({book.string(), "--include-open", "--by", "concept"})) {
    EXPECT_FALSE(l.contains("other_rows")) << l.dump();
    std::string kinds;
    for (const char* k : {"installment", "interest", "additional"}) {
      if (l[std::string(k) + "_rows"] == l["rows"]) kinds += k;
    }
    got[l["concept"]] = kinds;
  }
  const std::map<std::string, std::string> want = {{"C100", "installment"},
                                                   {"C101", "interest"},
                                                   {"C102", "additional"},
                                                   {"C200", "installment"},
                                                   {"C201", "interest"}};
  EXPECT_EQ(got, want);
}

// The journal read back as `tarvo import` reads a CSV: every line carries the period's days
// and state, and its amounts add up, by concept, to the run's totals, in either delimiter.
TEST_F(Summary, JournalReadBackGivesTheRunsTotals) {
  const std::string book = three_months();
  for (const char* delimiter : {",", ";"}) {
    for (const std::string period : {"2025-12", "2026-02"}) {
      SCOPED_TRACE(period + " " + delimiter);
      const fs::path file = dir / ("journal-" + period + ".csv");
      const Outcome r = tarvo({"export", book, "journal", "--period", period, "--delimiter",
                               delimiter, "--output", file.string(), "--force"});
      ASSERT_EQ(r.code, 0) << r.err;
      FileSource src(file.string());
      CsvReader reader(src, 0);
      std::vector<Field> f;
      std::size_t line = 0;
      ASSERT_TRUE(reader.next(f, line));
      ASSERT_EQ(f.size(), 10u);
      EXPECT_EQ(f[9].value, "amount");
      const std::string days = query(
          book, "SELECT first_day || '|' || last_day FROM periods WHERE id = '" + period + "'");
      std::map<std::string, std::pair<std::int64_t, ExactSum>> sums;
      while (reader.next(f, line)) {
        ASSERT_EQ(f.size(), 10u) << line;
        EXPECT_EQ(f[0].value, period);
        EXPECT_EQ(f[2].value + "|" + f[3].value + "\n", days);
        EXPECT_EQ(f[4].value, period == "2026-02" ? "open" : "closed");
        auto& s = sums[std::string(csv_unguard(f[6].value))];
        s.first += std::stoll(f[8].value);
        s.second.add(std::stod(f[9].value));
      }
      std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;
      for (const auto& [c, s] : sums) got[c] = {s.first, *s.second.cents()};
      EXPECT_EQ(got, results_totals(book, period));
    }
  }
}

// By employee over three periods, each employee's line is the sum of its lines in the
// periods' journals, kind by kind, and the lines come in employee order (bytes).
TEST_F(Summary, ByEmployeeSumsTheJournalsOfThePeriods) {
  const std::string book = three_months();
  // employee -> kind -> rows and cents
  std::map<std::string, std::map<std::string, std::pair<std::int64_t, ExactSum>>> want;
  for (const std::string period : {"2025-12", "2026-01", "2026-02"}) {
    const fs::path file = dir / ("journal-" + period + ".csv");
    ASSERT_EQ(
        tarvo({"export", book, "journal", "--period", period, "--output", file.string()}).code, 0);
    FileSource src(file.string());
    CsvReader reader(src, 0);
    std::vector<Field> f;
    std::size_t line = 0;
    ASSERT_TRUE(reader.next(f, line));
    while (reader.next(f, line)) {
      auto& s = want[std::string(csv_unguard(f[5].value))][f[7].value];
      s.first += std::stoll(f[8].value);
      s.second.add(std::stod(f[9].value));
    }
  }
  ASSERT_GT(want.size(), 2u);
  const json lines = summary({book, "--include-open", "--by", "employee"});
  ASSERT_EQ(lines.size(), want.size()) << lines.dump();
  auto expected = want.begin();
  for (const json& l : lines) {
    const std::string employee = l["employee"];
    EXPECT_EQ(employee, expected->first);
    for (const auto& [kind, s] : expected->second) {
      EXPECT_EQ(l[kind + "_rows"], s.first) << employee << " " << kind;
      EXPECT_EQ(cents(l[kind].get<double>()), *s.second.cents()) << employee << " " << kind;
    }
    ++expected;
  }
}

// What the two commands refuse: exit 2, one line saying why, nothing written.
TEST_F(Summary, Refusals) {
  const std::string book = demo_book();
  struct Case {
    std::vector<std::string> args;
    const char* why;
  };
  const Case cases[] = {
      {{"summary", book, "--from", "2026-13"}, "unknown period \"2026-13\""},
      {{"summary", book, "--from", "2026-01", "--to", "2025-12"}, "ends (2025-12-31) before"},
      {{"export", book, "journal"}, "give the period to journal (--period P)"},
      {{"export", book, "loans", "--period", "2026-01"}, "--period is for the journal only"},
      {{"export", book, "journal", "--period", "2026-13"}, "unknown period \"2026-13\""},
      {{"export", book, "journal", "--period", "2026-02"}, "has no stored run to journal"},
  };
  for (const Case& c : cases) expect_refused(c.args, book, c.why);
}

}  // namespace
}  // namespace tarvo::app
