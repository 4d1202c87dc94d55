// The loan ledger that closes post: three months of a generated book, each run and closed, with
// the balances and amortizado the close posted computed again here from the schedule, the
// walk's own sums and the book's figures before the close; and a reopen that puts the loans
// and balances back to their bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "app/book/sqlite_db.h"
#include "book_content.h"
#include "plain_walk.h"
#include "stamped_cli.h"

namespace tarvo::app {
namespace {

// What the book holds of one loan's ledger.
struct Figures {
  double balance = 0, amortizado = 0;
  std::string concept_code;
};

class Ledger : public StampedCli {
 protected:
  static std::map<std::string, Figures> figures(const std::string& book) {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(),
           "SELECT l.loan, coalesce(b.balance, 0), l.amortizado, c.cpt_cuota FROM loans l "
           "JOIN concept_configs c ON c.id = l.config "
           "LEFT JOIN balances b ON b.loan = l.loan AND b.concept = c.cpt_cuota");
    std::map<std::string, Figures> out;
    while (q.step()) out[std::string(q.text(0))] = {q.real(1), q.real(2), std::string(q.text(3))};
    return out;
  }

  static std::map<std::string, std::vector<double>> schedules(const std::string& book) {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT loan, capital FROM schedule ORDER BY loan, seq");
    std::map<std::string, std::vector<double>> out;
    while (q.step()) out[std::string(q.text(0))].push_back(q.real(1));
    return out;
  }

  // The loans whose installment the period's run posted: a row of the loan's cpt_cuota.
  static std::map<std::string, bool> charged(const std::string& book, const std::string& period) {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(),
           "SELECT DISTINCT r.loan FROM results r JOIN loans l ON l.loan = r.loan "
           "JOIN concept_configs c ON c.id = l.config WHERE r.period = ?1 AND "
           "r.concept = c.cpt_cuota");
    q.bind(1, std::string_view(period));
    std::map<std::string, bool> out;
    while (q.step()) out[std::string(q.text(0))] = true;
    return out;
  }

  // Every row of the table, each value with its type and a real by its bits.
  static std::string bytes_of(const std::string& book, const std::string& table) {
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT * FROM " + table + " ORDER BY 1, 2");
    std::string out;
    while (q.step()) {
      for (int i = 0; i < sqlite3_column_count(q.get()); ++i) {
        const int type = sqlite3_column_type(q.get(), i);
        out += std::to_string(type) + ":";
        out += type == SQLITE_FLOAT  ? std::to_string(std::bit_cast<std::uint64_t>(q.real(i)))
               : type == SQLITE_NULL ? std::string()
                                     : std::string(q.text(i));
        out += "|";
      }
      out += "\n";
    }
    return out;
  }
};

// What the ledger should read once entry k (from 1) is paid: the first later total above all
// earlier ones, else just above the highest.
double amortizado_after(const std::vector<double>& capitals, std::size_t k) {
  double total = 0, highest = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < capitals.size(); ++i) {
    total += capitals[i];
    if (i >= k && total > highest) return total;
    highest = std::max(highest, total);
  }
  return std::nextafter(highest, std::numeric_limits<double>::infinity());
}

TEST_F(Ledger, ThreeMonthsOfAGeneratedBookEachClosed) {
  const std::string book = (dir / "gen.db").string();
  ASSERT_EQ(tarvo({"gen", book, "--loans", "300", "--entries", "24", "--seed", "7"}).code, 0);
  spit(dir / "p.csv",
       "id,payroll_type,first_day,last_day\n2026-02,MEN,2026-02-01,2026-02-28\n"
       "2026-03,MEN,2026-03-01,2026-03-31\n");
  ASSERT_EQ(tarvo({"import", book, "periods", (dir / "p.csv").string()}).code, 0);
  EXPECT_EQ(query(book, "SELECT value FROM settings WHERE name = 'tarvo.ledger'"), "principal\n");
  const auto schedule = schedules(book);
  std::map<std::string, std::size_t> paid;  // each loan's entry paid last month
  std::size_t followed = 0, settled = 0, ran_out = 0;
  std::string loans_before, balances_before;
  for (const char* period : {"2026-01", "2026-02", "2026-03"}) {
    SCOPED_TRACE(period);
    const auto before = figures(book);
    const Outcome run = tarvo({"run", book, "--period", period, "--on-halt", "continue"});
    ASSERT_EQ(run.code, 0) << run.err;
    const auto posted = charged(book, period);
    ASSERT_GT(posted.size(), 200u);
    loans_before = bytes_of(book, "loans");
    balances_before = bytes_of(book, "balances");
    const Outcome close = tarvo({"close", book, "--period", period});
    ASSERT_EQ(close.code, 0) << close.err;
    const auto after = figures(book);
    for (const auto& [loan, was] : before) {
      const Figures& now = after.at(loan);
      if (!posted.count(loan)) {
        EXPECT_EQ(now.balance, was.balance) << loan;
        EXPECT_EQ(now.amortizado, was.amortizado) << loan;
        continue;
      }
      const std::vector<double>& capitals = schedule.at(loan);
      const std::size_t k = plain_walk(capitals, was.amortizado);
      ASSERT_GT(k, 0u) << loan;
      // The walk of this month chose the entry after the one paid last month.
      if (paid.count(loan) && paid.at(loan) < capitals.size()) {
        EXPECT_GT(k, paid.at(loan)) << loan;
        for (std::size_t e = paid.at(loan) + 1; e < k; ++e) {
          EXPECT_LE(capitals[e - 1], 0) << loan << ": entry " << e << " skipped";
        }
        ++followed;
      }
      paid[loan] = k;
      const double lowered = was.balance - capitals[k - 1];
      EXPECT_EQ(now.balance, lowered > 0 ? lowered : 0) << loan;
      EXPECT_EQ(now.amortizado, amortizado_after(capitals, k)) << loan;
      settled += lowered <= 0;
      ran_out += plain_walk(capitals, now.amortizado) == 0;
    }
    EXPECT_EQ(query(book,
                    "SELECT count(*) FROM close_ledger g JOIN closes c ON c.id = g.close "
                    "WHERE c.period = '" +
                        std::string(period) + "'"),
              std::to_string(posted.size()) + "\n");
  }
  EXPECT_GT(followed, 400u);  // the loans charged in two months running
  EXPECT_GT(settled + ran_out, 0u);
  // The trace of the third month agrees: each loan's chosen entry is the one the second
  // month's close moved it to.
  EXPECT_EQ(query(book,
                  "SELECT count(*) FROM close_ledger g2 JOIN closes c2 ON c2.id = g2.close "
                  "AND c2.period = '2026-02' JOIN close_ledger g3 ON g3.loan = g2.loan "
                  "JOIN closes c3 ON c3.id = g3.close AND c3.period = '2026-03' "
                  "WHERE g3.entry IS NOT g2.next_entry"),
            "0\n");
  // The reopen of the third month puts the loans and balances back to their bytes.
  const Outcome reopen = tarvo({"reopen", book, "--period", "2026-03"});
  ASSERT_EQ(reopen.code, 0) << reopen.err;
  EXPECT_TRUE(bytes_of(book, "loans") == loans_before);
  EXPECT_TRUE(bytes_of(book, "balances") == balances_before);
}

// What a close keeps to be reopened, its date and its ledger, takes under 72 bytes a loan of a
// generated book (two rows a loan, the rule in each, took 80).
TEST_F(Ledger, AClosesOwnRowsTakeUnder72BytesALoan) {
  const std::string book = (dir / "gen.db").string();
  constexpr std::int64_t kLoans = 5000;
  ASSERT_EQ(tarvo({"gen", book, "--loans", std::to_string(kLoans), "--entries", "24"}).code, 0);
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"}).code, 0);
  const auto pages = [&book] { return book_bytes(book); };
  const std::int64_t before = pages();
  const Outcome close = tarvo({"close", book, "--period", "2026-01"});
  ASSERT_EQ(close.code, 0) << close.err;
  EXPECT_GT(std::stoll(query(book, "SELECT count(*) FROM close_ledger")), kLoans * 8 / 10);
  EXPECT_LT(pages() - before, std::int64_t{72} * kLoans);
}

// Two loans of one month. A pays its first entry; the next two cannot be reached (no
// principal, then a negative one), so the ledger moves it to the fourth. S owes less than its
// one entry: the installment is capped at its balance, and it is settled.
class LedgerRules : public Ledger {
 protected:
  std::string two_loans() {
    return book_of("rules.db",
                   {
                       {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
                       {"concept_configs", "id,cpt_cuota\nK,CUO\n"},
                       {"periods",
                        "id,payroll_type,first_day,last_day\n2026-01,MEN,2026-01-01,2026-01-31\n"
                        "2026-02,MEN,2026-02-01,2026-02-28\n"},
                       {"loans",
                        "loan,employee,payroll_type,config,amortizado\nA,E1,MEN,K,0\n"
                        "S,E2,MEN,K,0\n"},
                       {"schedule",
                        "loan,capital,cuota\nA,100,150\nA,0,40\nA,-50,40\nA,200,260\n"
                        "S,500,520\n"},
                       {"balances", "loan,concept,balance\nA,CUO,1000\nS,CUO,80\n"},
                   });
  }
};

TEST_F(LedgerRules, EachRulePostsItsLedger) {
  struct Case {
    const char* rule;
    const char* ledger;  // loan|balance|amortizado after the close
    const char* words;
  };
  const Case cases[] = {
      {"principal", "A|900.0|250.0\nS|0.0|500.00000000000006\n",
       "ledger: 2 balances lowered, 1 loan moved to its next entry, 1 loan at the end of the "
       "schedule, 2 entries passed, 1 settled"},
      {"installment", "A|850.0|250.0\nS|0.0|500.00000000000006\n",
       "ledger: 2 balances lowered, 1 loan moved to its next entry, 1 loan at the end of the "
       "schedule, 2 entries passed, 1 settled"},
      {"external", "A|1000.0|0.0\nS|80.0|0.0\n",
       "ledger: external, nothing posted (bring it in with import)"},
  };
  for (const Case& c : cases) {
    fs::remove(dir / "rules.db");
    const std::string book = two_loans();
    ASSERT_EQ(tarvo({"set", book, "tarvo.ledger", c.rule}).code, 0) << c.rule;
    ASSERT_EQ(tarvo({"run", book, "--period", "2026-01"}).code, 0) << c.rule;
    const std::string loans = bytes_of(book, "loans"), balances = bytes_of(book, "balances");
    const Outcome close = tarvo({"close", book, "--period", "2026-01"});
    ASSERT_EQ(close.code, 0) << c.rule << ": " << close.err;
    EXPECT_NE(close.out.find(c.words), std::string::npos) << c.rule << ": " << close.out;
    EXPECT_EQ(query(book,
                    "SELECT l.loan, b.balance, printf('%!.17g', l.amortizado) FROM loans l "
                    "JOIN balances b ON b.loan = l.loan ORDER BY l.loan"),
              c.ledger)
        << c.rule;
    if (std::string_view(c.rule) != "external") {
      EXPECT_EQ(query(book,
                      "SELECT loan, rule, concept, balance_before, amortizado_before, entry, "
                      "next_entry, passed, settled FROM close_ledger ORDER BY loan"),
                "A|" + std::string(c.rule) + "|CUO|1000.0|0.0|1|4|2|0\nS|" + c.rule +
                    "|CUO|80.0|0.0|1|NULL|0|1\n")
          << c.rule;
      // February charges A's fourth entry, and nothing of S.
      const Outcome feb = tarvo({"run", book, "--period", "2026-02", "--format", "csv"});
      ASSERT_EQ(feb.code, 0) << feb.err;
      EXPECT_NE(feb.out.find("E1,A,CUO,260"), std::string::npos) << c.rule << ": " << feb.out;
      EXPECT_EQ(feb.out.find(",S,"), std::string::npos) << c.rule << ": " << feb.out;
    }
    ASSERT_EQ(tarvo({"reopen", book, "--period", "2026-01"}).code, 0) << c.rule;
    EXPECT_TRUE(bytes_of(book, "loans") == loans) << c.rule;
    EXPECT_TRUE(bytes_of(book, "balances") == balances) << c.rule;
  }
}

TEST_F(LedgerRules, RefusedWhereTheLedgerCannotBePostedOrPutBack) {
  const std::string book = two_loans();
  ASSERT_EQ(tarvo({"run", book, "--period", "2026-01"}).code, 0);
  {
    // A value that tarvo set refuses, written by other means.
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE settings SET value = 'Principal' WHERE name = 'tarvo.ledger'");
  }
  expect_refused({"close", book, "--period", "2026-01"}, book,
                 "the book's setting tarvo.ledger is \"Principal\", which is not a rule tarvo "
                 "posts the loan ledger by: set it to principal, installment or external");
  ASSERT_EQ(tarvo({"set", book, "tarvo.ledger", "principal"}).code, 0);
  ASSERT_EQ(tarvo({"close", book, "--period", "2026-01"}).code, 0);
  spit(dir / "b.csv", "loan,concept,balance\nA,CUO,905\n");
  ASSERT_EQ(tarvo({"import", book, "balances", (dir / "b.csv").string(), "--update"}).code, 0);
  expect_refused({"reopen", book, "--period", "2026-01"}, book,
                 "the balance or amortizado that the close posted was changed since for \"A\" "
                 "(1 loan): the close cannot be undone exactly");
}

}  // namespace
}  // namespace tarvo::app
