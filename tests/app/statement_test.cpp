// tarvo statement: a loan, or an employee's loans, across the periods of their payroll type,
// read back from what the book stored: the totals are the sums of the stored results, each
// concept's amount is the row posted or the reason its call kept, and the ledger and last
// interest date are the figures the close posted, or the run loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/book/sqlite_db.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

class Statement : public StampedCli {
 protected:
  // Three months of payroll type MEN; 2026-01 run and closed, 2026-02 run and open, 2026-03
  // never run. E1 has two loans, E2 one.
  //   A: interest due every month, from 2025-12-15 (which the first run writes back as its last
  //      interest date); an installment of 120 a month.
  //   A2: no interest (rate 0); an installment of 50.
  //   B: last interest 2026-01-10, Per_I 30: not due in January; installment of 200.
  std::string book() {
    const std::string b =
        book_of("statement.db",
                {
                    {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,31\n"},
                    {"concept_configs", "id,cpt_cuota,cpt_int\nK,CUO,INT\n"},
                    {"periods",
                     "id,payroll_type,first_day,last_day\n2026-01,MEN,2026-01-01,2026-01-31\n"
                     "2026-02,MEN,2026-02-01,2026-02-28\n2026-03,MEN,2026-03-01,2026-03-31\n"},
                    {"loans",
                     "loan,employee,payroll_type,config,f_ini_int,tp_int,tasa_int,per_i,f_ult_int,"
                     "base_int\n"
                     "A,E1,MEN,K,2025-12-15,A,100,30,,J\n"
                     "A2,E1,MEN,K,2025-12-15,A,0,30,,J\n"
                     "B,E2,MEN,K,2025-06-01,A,100,30,2026-01-10,J\n"},
                    {"schedule",
                     "loan,seq,capital,cuota\nA,1,100,120\nA,2,100,120\nA2,1,40,50\nA2,2,40,50\n"
                     "B,1,150,200\nB,2,150,200\n"},
                    {"balances", "loan,concept,balance\nA,CUO,36500\nA2,CUO,80\nB,CUO,36500\n"},
                    {"settings", "scope,name,value\n,MSP:TpCalcInt,D\n"},
                });
    // The office keeps its ledger elsewhere: the close posts none, and a test that wants a
    // posting writes it (post_ledger_of_a).
    EXPECT_EQ(tarvo({"set", b, "tarvo.ledger", "external"}).code, 0);
    EXPECT_EQ(tarvo({"run", b, "--period", "2026-01"}).code, 0);
    EXPECT_EQ(tarvo({"close", b, "--period", "2026-01"}).code, 0);
    EXPECT_EQ(tarvo({"run", b, "--period", "2026-02"}).code, 0);
    return b;
  }

  // What the close of 2026-01 posted to loan A's ledger, as a close that keeps the ledger
  // records it (written here by SQL, the book's own record of the posting).
  static void post_ledger_of_a(const std::string& b) {
    Db db(b, SQLITE_OPEN_READWRITE);
    db.exec(
        "INSERT INTO close_rows (close, loan, dated, concept, balance_before, balance_after, "
        "amortizado_before, amortizado_after, entry, next_entry, passed, settled) "
        "SELECT c.id, 'A', 0, 'CUO', 36500, 36400, 0, 200, 1, 2, 0, 0 FROM closes c "
        "WHERE c.period = '2026-01' ON CONFLICT (close, loan) DO UPDATE SET "
        "concept = excluded.concept, balance_before = excluded.balance_before, "
        "balance_after = excluded.balance_after, amortizado_before = excluded.amortizado_before, "
        "amortizado_after = excluded.amortizado_after, entry = excluded.entry, "
        "next_entry = excluded.next_entry, passed = excluded.passed, settled = excluded.settled");
    db.exec("UPDATE closes SET rule = 'principal' WHERE period = '2026-01'");
  }

  json statement(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"statement"};
    all.insert(all.end(), args.begin(), args.end());
    all.insert(all.end(), {"--format", "json"});
    const Outcome r = tarvo(all);
    EXPECT_EQ(r.code, 0) << r.err;
    return json::parse(r.out);
  }
};

// The totals of each concept code, {rows, amount}, as a statement's JSON gives them.
std::map<std::string, std::pair<long, double>> totals_of(const json& totals) {
  std::map<std::string, std::pair<long, double>> out;
  for (const json& t : totals) out[t["concept"]] = {t["rows"], t["amount"]};
  return out;
}

TEST_F(Statement, TotalsAreTheSumsOfTheStoredResults) {
  const std::string b = book();
  Db db(b, SQLITE_OPEN_READONLY);
  // The stored results of the loans named (",A,A2,") by concept, {rows, sum}, of the periods
  // from and to ("": no bound).
  Stmt sum(db.get(),
           "SELECT concept, COUNT(*), SUM(amount) FROM results WHERE instr(?1, ',' || loan || ',') "
           "AND (?2 = '' OR period >= ?2) AND (?3 = '' OR period <= ?3) GROUP BY concept");
  const auto sums = [&](const std::string& loans, const std::string& from, const std::string& to) {
    std::map<std::string, std::pair<long, double>> out;
    sum.reset();
    sum.bind(1, std::string_view(loans))
        .bind(2, std::string_view(from))
        .bind(3, std::string_view(to));
    while (sum.step()) out[std::string(sum.text(0))] = {sum.integer(1), sum.real(2)};
    return out;
  };
  Stmt row(db.get(), "SELECT amount FROM results WHERE period = ?1 AND loan = ?2 AND concept = ?3");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string loans, from, to;
  };
  const Case cases[] = {
      {"one loan", {b, "--loan", "A"}, ",A,", "", ""},
      {"an employee's two loans", {b, "--employee", "E1"}, ",A,A2,", "", ""},
      {"from the second month",
       {b, "--employee", "E1", "--from", "2026-02"},
       ",A,A2,",
       "2026-02",
       ""},
      {"to the first month", {b, "--loan", "B", "--to", "2026-01"}, ",B,", "", "2026-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json s = statement(c.args);
    const auto want = sums(c.loans, c.from, c.to);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(totals_of(s["totals"]), want);
    // Each loan's totals are the sums of its own rows, and each concept of a period is the
    // row its run stored.
    for (const json& loan : s["loans"]) {
      const std::string key = loan["loan"];
      EXPECT_EQ(totals_of(loan["totals"]), sums("," + key + ",", c.from, c.to)) << key;
      for (const json& p : loan["periods"]) {
        for (const char* kind : {"installment", "interest", "additional_charge"}) {
          if (p[kind].is_null()) continue;
          const std::string code = p[std::string(kind) + "_concept"];
          row.reset();
          row.bind(1, std::string_view(std::string(p["period"]))).bind(2, std::string_view(key));
          row.bind(3, std::string_view(code));
          ASSERT_TRUE(row.step()) << key << " " << p["period"] << " " << kind;
          EXPECT_EQ(p[kind].get<double>(), row.real(0)) << key << " " << p["period"];
        }
      }
    }
  }
}

TEST_F(Statement, EachPeriodWithItsStateReasonsLedgerAndInterestDates) {
  const std::string b = book();
  post_ledger_of_a(b);
  const json a = statement({b, "--loan", "A"})["loans"][0]["periods"];
  ASSERT_EQ(a.size(), 3u) << a.dump();
  const json b_ = statement({b, "--loan", "B"})["loans"][0]["periods"];
  ASSERT_EQ(b_.size(), 3u) << b_.dump();
  struct Case {
    const char* name;
    json got, want;
  };
  const Case cases[] = {
      {"closed, posted by the close",
       a[0],
       {{"period", "2026-01"},
        {"state", "closed"},
        {"installment_reason", "charged"},
        {"balance_before", 36500},
        {"balance_after", 36400},
        {"amortizado_before", 0},
        {"amortizado_after", 200},
        {"last_interest_before", "2025-12-15"},
        {"last_interest_after", "2026-01-31"}}},
      {"open, as the run loaded it",
       a[1],
       {{"period", "2026-02"},
        {"state", "open"},
        {"balance_before", 36500},
        {"balance_after", nullptr},
        {"amortizado_after", nullptr},
        {"last_interest_before", "2026-01-31"},
        {"last_interest_after", nullptr}}},
      {"never run",
       a[2],
       {{"period", "2026-03"},
        {"state", "never run"},
        {"rows", nullptr},
        {"installment", nullptr},
        {"installment_reason", nullptr},
        {"balance_before", nullptr}}},
      {"closed, nothing posted by the close",
       b_[0],
       {{"state", "closed"},
        {"interest", nullptr},
        {"interest_concept", nullptr},
        {"interest_reason", "not_due"},
        {"balance_before", 36500},
        {"balance_after", nullptr},
        {"last_interest_before", "2026-01-10"},
        {"last_interest_after", "2026-01-10"}}},
  };
  for (const Case& c : cases) {
    for (const auto& [key, value] : c.want.items()) {
      EXPECT_EQ(c.got[key], value) << c.name << ": " << key << " in " << c.got.dump();
    }
  }
  // The table words the reason as explain and results word it, and groups an employee's loans.
  const Outcome table = tarvo({"statement", b, "--loan", "B"});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_NE(table.out.find("the interest is not yet due"), std::string::npos) << table.out;
  const Outcome e1 = tarvo({"statement", b, "--employee", "E1"});
  ASSERT_EQ(e1.code, 0) << e1.err;
  for (const char* part : {"loan A, employee E1", "totals of loan A\n", "loan A2, employee E1",
                           "totals of loan A2\n", "totals of employee E1, 2 loans\n"}) {
    EXPECT_NE(e1.out.find(part), std::string::npos) << part << "\n" << e1.out;
  }
  // CSV: one header, then one line a loan and period.
  const Outcome csv = tarvo({"statement", b, "--employee", "E1", "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 7) << csv.out;
  EXPECT_EQ(csv.out.substr(0, csv.out.find(',')), "employee");
}

TEST_F(Statement, UnknownNamesAndMissingPeriodsAreRefused) {
  const std::string b = book();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string why;
  };
  const Case cases[] = {
      {"unknown loan",
       {"statement", b, "--loan", "A22"},
       "unknown loan \"A22\" (did you mean A2?)"},
      {"a loan in other case",
       {"statement", b, "--loan", "a2"},
       "unknown loan \"a2\" (did you mean A2? the book tells capitals from small letters)"},
      {"unknown employee",
       {"statement", b, "--employee", "e2"},
       "unknown employee \"e2\" (did you mean E2? the book tells capitals from small letters)"},
      {"unknown period",
       {"statement", b, "--loan", "A", "--from", "2026-1"},
       "unknown period \"2026-1\" (did you mean 2026-01?)"},
      {"from after to",
       {"statement", b, "--loan", "A", "--from", "2026-03", "--to", "2026-01"},
       "--from \"2026-03\" begins after --to \"2026-01\" ends"},
      {"neither", {"statement", b}, "name the loan with --loan KEY"},
      {"both", {"statement", b, "--loan", "A", "--employee", "E1"}, "cannot go together"},
      {"results of a loan without a period",
       {"results", b, "--loan", "A"},
       "--period is required; loan \"A\" across the periods: tarvo statement BOOK --loan A"},
      {"results of an employee without a period",
       {"results", b, "--employee", "E1"},
       "--period is required; employee \"E1\" across the periods: tarvo statement BOOK "
       "--employee E1"},
      {"explain without a period",
       {"explain", b, "--loan", "B"},
       "--period is required; loan \"B\" across the periods: tarvo statement BOOK --loan B"},
      {"results without anything", {"results", b}, "tarvo: --period is required\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_refused(c.args, b, c.why);
  }
}

// A run of the first release kept no trace, so its rows are told apart by the loan's
// configuration, whose codes a posted row keeps cut to 4 characters: an installment configured
// as C100A was posted as C100, and is shown as the installment all the same.
TEST_F(Statement, AnEarlierReleasesRowsAreMatchedByTheirCodesAsPosted) {
  const std::string b = (dir / "v1.db").string();
  std::filesystem::copy_file(std::filesystem::path(TARVO_BOOKS_DIR) / "v1.db", b);
  {
    Db db(b, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE concept_configs SET cpt_cuota = 'C100A' WHERE id = 'STD'");
  }
  const Outcome r = tarvo({"statement", b, "--loan", "PR-0001", "--format", "csv"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(",2026-01,2026-01-01,2026-01-31,open,3,1100,C100,,89,C101,"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace tarvo::app
