// The table form as an operator reads it, on a book whose amounts run from half a cent to a
// trillion: every amount to the cent, every column aligned, and each totals row's count and
// amount those of the rows stored, the amount being their exact sum rounded to the cent.
#include <array>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// Exact decimals, independent of the code under test: glibc prints a binary64's exact
// decimal expansion, and sums are added digit by digit. Positive amounts only.
constexpr int kFrac = 1100;  // more than the 1074 fractional digits a binary64 can have

struct Decimal {
  std::string whole = "0";  // without leading zeros
  std::string frac = std::string(kFrac, '0');
};

Decimal exact(double v) {
  std::vector<char> buf(2000);
  std::snprintf(buf.data(), buf.size(), "%.*f", kFrac, v);
  const std::string s = buf.data();
  const std::size_t dot = s.find('.');
  return {s.substr(0, dot), s.substr(dot + 1)};
}

Decimal add(const Decimal& a, const Decimal& b) {
  Decimal r;
  int carry = 0;
  for (std::size_t i = kFrac; i-- > 0;) {
    const int d = (a.frac[i] - '0') + (b.frac[i] - '0') + carry;
    r.frac[i] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  std::string x(a.whole.rbegin(), a.whole.rend()), y(b.whole.rbegin(), b.whole.rend()), w;
  for (std::size_t i = 0; i < std::max(x.size(), y.size()) || carry; ++i) {
    const int d = (i < x.size() ? x[i] - '0' : 0) + (i < y.size() ? y[i] - '0' : 0) + carry;
    w += static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  r.whole.assign(w.rbegin(), w.rend());
  return r;
}

// To the cent, halves away from zero (up, for a positive amount).
std::string cents(const Decimal& d) {
  std::string digits = d.whole + d.frac.substr(0, 2);
  if (d.frac[2] >= '5') {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      if (*it == '9') {
        *it = '0';
        continue;
      }
      ++*it;
      goto done;
    }
    digits.insert(digits.begin(), '1');
  done:;
  }
  std::string whole = digits.substr(0, digits.size() - 2);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  return whole + "." + digits.substr(digits.size() - 2);
}

// Terminal columns up to byte i of a line (every character here is one column wide).
std::size_t columns(const std::string& line, std::size_t i) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < i; ++k) n += (static_cast<unsigned char>(line[k]) & 0xC0) != 0x80;
  return n;
}

std::vector<std::string> block_after(const std::string& out, const std::string& header) {
  std::vector<std::string> rows;
  std::istringstream in(out.substr(out.find(header + "\n") + header.size() + 1));
  for (std::string l; std::getline(in, l) && !l.empty();) rows.push_back(l);
  return rows;
}

// The loans, schedule and balances of a book whose loans each charge one of the amounts as
// its installment, the odd ones under another concept through a second configuration.
std::array<std::string, 3> amount_tables(const std::vector<double>& amounts) {
  std::string loans =
      "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
      "f_ult_int,tasa_adic,base_int\n";
  std::string schedule = "loan,capital,cuota\n", balances = "loan,concept,balance\n";
  const char* employees[] = {"E", "José", "Zoë Ångström"};
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    char key[32], value[64];
    std::snprintf(key, sizeof key, "L-%02zu", i);
    std::snprintf(value, sizeof value, "%.17g", amounts[i]);
    const bool second = i % 2 == 1;  // two concepts, through two configurations
    loans += std::string(key) + "," + employees[i % 3] + ",MEN," + (second ? "K2" : "K") +
             ",2025-01-01,2e12,0,A,0,0,,0,J\n";
    schedule += std::string(key) + ",1," + value + "\n";
    balances += std::string(key) + "," + (second ? "C9" : "C1") + ",2e12\n";
  }
  return {loans, schedule, balances};
}

// The rows and the exact total of each concept that the book stored for period P1.
std::map<std::string, std::pair<std::size_t, Decimal>> stored_totals(const std::string& book) {
  std::map<std::string, std::pair<std::size_t, Decimal>> stored;
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(), "SELECT concept, amount FROM results WHERE period = 'P1' ORDER BY seq");
  while (q.step()) {
    auto& [n, sum] = stored[std::string(q.text(0))];
    ++n;
    sum = add(sum, exact(q.real(1)));
  }
  return stored;
}

// Each total row: count and amount in their own columns, equal to what the book stored.
void expect_totals(const std::vector<std::string>& totals,
                   const std::map<std::string, std::pair<std::size_t, Decimal>>& stored) {
  const std::regex total_row("(\\S+) +(\\d+)  +(\\d+\\.\\d\\d)");
  for (const std::string& t : totals) {
    SCOPED_TRACE(t);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(t, m, total_row));
    const auto it = stored.find(m[1].str());
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(std::stoul(m[2].str()), it->second.first);
    EXPECT_EQ(m[3].str(), cents(it->second.second));
    EXPECT_EQ(t.size(), totals[0].size());
  }
}

// The CSV form: the header, then each amount's row with its period and the exact real.
void expect_exact_csv(const std::string& csv, const std::vector<double>& amounts) {
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "period,employee,loan,concept,amount");
  for (double a : amounts) {
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line.rfind("P1,", 0), 0u) << line;
    EXPECT_EQ(std::stod(line.substr(line.rfind(',') + 1)), a) << line;
  }
}

TEST_F(Cli, TableFormShowsEveryAmountToTheCentAligned) {
  const std::vector<double> amounts = {
      0.005, 0.125,         2.675, 6558.860000000001, 26.985035999999997,
      1e12,  123456789.995, 0.01,  999999999999.995,  0.1,
      0.2,   7.2,           0.015, 1e12 - 0.005};
  const auto [loans, schedule, balances] = amount_tables(amounts);
  const std::string book =
      book_of("amounts.db",
              {{"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
               {"concept_configs",
                "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"
                "K2,C9,C2,0,C3,0\n"},
               {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
               {"loans", loans},
               {"schedule", schedule},
               {"balances", balances}});
  const Outcome run = tarvo({"run", book, "--period", "P1"});
  ASSERT_EQ(run.code, 0) << run.err;

  // The rows: one per amount, each to the cent, the exact amount rounded.
  const std::vector<std::string> rows =
      block_after(run.out, "employee      loan  concept            amount");
  ASSERT_EQ(rows.size(), amounts.size()) << run.out;
  const std::regex money(".*  (\\d+\\.\\d\\d)$");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(rows[i], m, money));
    EXPECT_EQ(m[1].str(), cents(exact(amounts[i])));
    // Aligned: every row ends, and has its decimal point, where the header's label ends.
    EXPECT_EQ(columns(rows[i], rows[i].size()), columns(rows[0], rows[0].size()));
    EXPECT_EQ(columns(rows[i], rows[i].rfind('.')), columns(rows[0], rows[0].rfind('.')));
    // The loan column starts at the same column on every row, whatever the name's bytes.
    EXPECT_EQ(columns(rows[i], rows[i].find("L-")), 14u);
  }

  // The totals: count and amount in their own columns, equal to what the book stored.
  const std::map<std::string, std::pair<std::size_t, Decimal>> stored = stored_totals(book);
  ASSERT_EQ(stored.size(), 2u);
  std::vector<std::string> totals = block_after(run.out, "concept  rows            amount");
  ASSERT_EQ(totals.size(), stored.size() + 2) << run.out;  // then the counts and the note
  totals.resize(stored.size());
  expect_totals(totals, stored);
  EXPECT_NE(run.out.find("\n14 loans, 14 rows\namounts are shown to the cent; --format csv and "
                         "--format json carry the exact posted values\n"),
            std::string::npos)
      << run.out;

  // The periods: the rows of the last run and their exact total, in columns of their own.
  Decimal all;
  std::size_t all_rows = 0;
  for (const auto& [c, p] : stored) {
    all = add(all, p.second);
    all_rows += p.first;
  }
  const Outcome periods = tarvo({"periods", book});
  ASSERT_EQ(periods.code, 0) << periods.err;
  const std::vector<std::string> plines =
      block_after(periods.out,
                  "id  first_day   last_day    payroll_type  state  last_run              "
                  "closed_at  loans  rows            amount");
  ASSERT_EQ(plines.size(), 2u) << periods.out;
  std::smatch pm;
  ASSERT_TRUE(std::regex_match(
      plines[0], pm,
      std::regex("P1  2026-01-01  2026-01-31  MEN +open +\\S+ +- +\\d+ +(\\d+)  (\\d+\\.\\d\\d)")))
      << plines[0];
  EXPECT_EQ(std::stoul(pm[1].str()), all_rows);
  EXPECT_EQ(pm[2].str(), cents(all));

  // The machine forms carry the exact reals, with their period.
  const Outcome csv = tarvo({"run", book, "--period", "P1", "--format", "csv", "--dry-run"});
  expect_exact_csv(csv.out, amounts);
}

// A line as its columns: ' ' where it is blank, 'x' where it shows a character (every
// character here is one column wide, whatever its bytes).
std::string columns_of(const std::string& line) {
  std::string out;
  for (const char c : line) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += c == ' ' ? ' ' : 'x';
  }
  return out;
}

// Whether every cell of the row stands under its label: starts where a left-aligned label
// starts, ends where a right-aligned one ends (or, an amount without cents such as "-", where
// the decimal points are), or is blank.
bool under_labels(const std::string& header, const std::string& row) {
  const std::string h = columns_of(header), r = columns_of(row);
  auto at = [&](std::size_t i) { return i < r.size() ? r[i] : ' '; };
  for (std::size_t s = 0; s < h.size(); ++s) {
    if (h[s] == ' ' || (s > 0 && h[s - 1] != ' ')) continue;
    std::size_t e = s;
    while (e < h.size() && h[e] != ' ') ++e;
    const bool starts = (s == 0 || at(s - 1) == ' ') && at(s) != ' ';
    auto ends_at = [&](std::size_t end) { return end > s && at(end - 1) != ' ' && at(end) == ' '; };
    const bool ends = ends_at(e) || ends_at(e - 3);
    bool blank = true;
    for (std::size_t i = s; i < e; ++i) blank = blank && at(i) == ' ';
    if (!starts && !ends && !blank) return false;
  }
  return true;
}

// Each listing's table keeps its columns under their labels whatever the widths of what they
// hold: a setting's name of 32 characters, a period and an employee whose letters take
// more bytes than columns.
TEST_F(Cli, ListingsAlignWhateverTheWidths) {
  const std::string book = demo_book();
  const std::string name = "MSP:A_SETTING_NAME_OF_32_LETTERS", period = "Nómina-Extra-2026-3",
                    employee = "Zoë Ångström";
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE loans SET employee = 'Zoë Ångström' WHERE loan = 'PR-0001'");
    db.exec("UPDATE schedule SET cuota = cuota + 1 WHERE loan = 'PR-0001'");  // a change
  }
  spit(dir / "periods.csv",
       "id,payroll_type,first_day,last_day\n" + period + ",MEN,2026-03-01,2026-03-31\n");
  ASSERT_EQ(tarvo({"import", book, "periods", (dir / "periods.csv").string()}).code, 0);
  // The periods of MEN before it are run and closed in order; 2026-01 is run again first.
  for (const std::string& p : {std::string("2026-01"), std::string("2026-02"), period}) {
    const Outcome run = tarvo({"run", book, "--period", p, "--on-halt", "continue"});
    ASSERT_EQ(run.code, 0) << run.err;
    if (p != period) {
      ASSERT_EQ(tarvo({"close", book, "--period", p}).code, 0) << p;
    }
  }
  ASSERT_EQ(tarvo({"set", book, name, "a value of some length", "--force"}).code, 0);
  ASSERT_EQ(tarvo({"set", book, "MSPDEBUGINT", "S", "--employee", employee}).code, 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string header;  // the first label of the table's header
    std::string shown;   // the long value the table holds
    std::size_t after;   // lines under the table that are not its rows
  };
  const Case cases[] = {
      {"settings: a long name", {"settings", book}, "employee", name, 0},
      {"settings: an employee in accents", {"settings", book}, "employee", employee, 0},
      {"runs: a period in accents", {"runs", book}, "run", period, 0},
      {"diff: an employee in accents",
       {"diff", book, "--period", "2026-01"},
       "change",
       employee,
       1},
      {"periods: a period in accents", {"periods", book}, "id", period, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = tarvo(c.args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::size_t h = 0;
    while (h < lines.size() && lines[h].rfind(c.header + " ", 0) != 0) ++h;
    ASSERT_LT(h, lines.size()) << r.out;
    ASSERT_GT(lines.size(), h + 1 + c.after) << r.out;
    for (std::size_t i = h + 1; i + c.after < lines.size(); ++i) {
      EXPECT_TRUE(under_labels(lines[h], lines[i])) << lines[h] << "\n" << lines[i];
    }
  }
}

}  // namespace
}  // namespace tarvo::app
