// The fixture of the tests that run the built `tarvo` binary as a user does: a scratch folder,
// the command run through the shell with its streams in files, and the books they start from.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tarvo::app {
namespace cli_fixture {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void spit(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary);
  out << s;
}

inline std::string sh_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

struct Outcome {
  int code = -1;
  std::string out, err;
};

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/tarvo-app-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs tarvo with args, stdin from `in`; stdout to `out_to` when given (e.g. /dev/full).
  Outcome tarvo(const std::vector<std::string>& args, const std::string& in = "",
                const std::string& out_to = "") {
    spit(dir / "stdin", in);
    std::string cmd = sh_quote(TARVO_BIN);
    for (const auto& a : args) cmd += " " + sh_quote(a);
    cmd += " < " + sh_quote(dir / "stdin");
    cmd += " > " + sh_quote(out_to.empty() ? (dir / "stdout").string() : out_to);
    cmd += " 2> " + sh_quote(dir / "stderr");
    const int st = std::system(cmd.c_str());
    Outcome r;
    r.code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    r.out = out_to.empty() ? slurp(dir / "stdout") : "";
    r.err = slurp(dir / "stderr");
    return r;
  }

  // The demo book, built by `tarvo demo DIR` (which also runs its period once).
  std::string demo_book() {
    const Outcome r = tarvo({"demo", (dir / "demo").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    return (dir / "demo" / "book.db").string();
  }

  // A book through init and import of each (table, CSV text), in order.
  std::string book_of(const std::string& name,
                      const std::vector<std::pair<std::string, std::string>>& tables) {
    const std::string book = (dir / name).string();
    EXPECT_EQ(tarvo({"init", book}).code, 0);
    for (const auto& [table, csv] : tables) {
      const fs::path f = dir / (table + ".csv");
      spit(f, csv);
      const Outcome r = tarvo({"import", book, table, f.string()});
      EXPECT_EQ(r.code, 0) << table << ": " << r.err;
    }
    return book;
  }

  // A book of the tables most books of these tests share, then of their own: payroll type MEN
  // of 30 days, configuration K (installment C1, interest C2, additional charge C3, no
  // reduction, no minimum), period P1 (January 2026), and the loans given, as rows under
  // kLoanColumns; then the tables given (schedule, balances, settings...).
  static constexpr const char* kLoanColumns =
      "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
      "f_ult_int,tasa_adic,base_int\n";
  std::string test_book(const std::string& name, const std::string& loans,
                        std::vector<std::pair<std::string, std::string>> tables) {
    tables.insert(
        tables.begin(),
        {{"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n"},
         {"concept_configs",
          "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0,C3,0\n"},
         {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
         {"loans", kLoanColumns + loans}});
    return book_of(name, tables);
  }

  // A small book through init and import; MSPDEBUGINT is S, so loan L-3 halts.
  std::string small_book() {
    return test_book(
        "small.db",
        "L-1,E1,MEN,K,2025-01-01,1000,0,A,12,0,,2,J\n"
        "L-2,E2,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n"
        "L-3,E3,MEN,K,2025-06-01,3000,0,A,12,30,2026-01-20,1,J\n",
        {
            {"schedule", "loan,capital,cuota\nL-1,100,120\nL-2,100,200\nL-2,100,210\nL-3,50,60\n"},
            {"balances", "loan,concept,balance\nL-1,C1,900\nL-2,C1,1900\nL-3,C1,2900\n"},
            {"settings",
             "scope,name,value\n,MSPDEBUGINT,S\nE2,MSP:TpCalcInt,D\nE3,MSP:TpCalcInt,D\n"},
        });
  }

  // Schedules whose running totals, added in binary as the walk adds them, trip a clerk: H-1's
  // amortizado 1080.39 lies a hair above its third total 1080.3899999999999, so the walk
  // charges the fourth entry; H-2 has an entry of no principal and H-3 one of a negative
  // principal and one that does not make up for it, entries the walk never stops at; H-4's 0.3
  // lies a hair below its second total 0.30000000000000004, which the walk stops at, as meant;
  // H-5's 0.8 lies a hair above its last total 0.7999999999999999: the walk finds no entry.
  std::string hair_book() {
    return test_book(
        "hair.db",
        "H-1,E1,MEN,K,2025-01-01,5000,1080.39,,0,0,,0,C\n"
        "H-2,E2,MEN,K,2025-01-01,5000,100,,0,0,,0,C\n"
        "H-3,E3,MEN,K,2025-01-01,5000,180,,0,0,,0,C\n"
        "H-4,E4,MEN,K,2025-01-01,5000,0.3,,0,0,,0,C\n"
        "H-5,E5,MEN,K,2025-01-01,5000,0.8,,0,0,,0,C\n",
        {
            {"schedule",
             "loan,capital,cuota\nH-1,360.13,401\nH-1,360.13,402\nH-1,360.13,403\nH-1,360.13,404\n"
             "H-2,100,120\nH-2,0,130\nH-2,100,140\nH-3,100,120\nH-3,-50,130\nH-3,30,140\n"
             "H-3,100,150\nH-4,0.1,10\nH-4,0.2,20\nH-4,1,30\nH-5,0.1,10\nH-5,0.7,20\n"},
            {"balances",
             "loan,concept,balance\nH-1,C1,5000\nH-2,C1,5000\nH-3,C1,5000\nH-4,C1,5000\n"
             "H-5,C1,5000\n"},
        });
  }

  // Runs a command that must be refused as bad input: exit 2, nothing on standard output, one
  // line on standard error holding why, and the book byte for byte as it was.
  Outcome expect_refused(const std::vector<std::string>& args, const std::string& book,
                         const std::string& why, const std::string& in = "") {
    const std::string before = slurp(book);
    const Outcome r = tarvo(args, in);
    std::string label;
    for (const std::string& a : args) label += a + " ";
    EXPECT_EQ(r.code, 2) << label << why << ": " << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << label << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << label << r.err;
    EXPECT_EQ(r.out, "") << label;
    EXPECT_TRUE(slurp(book) == before) << label << why << ": the book changed";
    return r;
  }

  fs::path dir;
};

}  // namespace cli_fixture
using namespace cli_fixture;
}  // namespace tarvo::app
