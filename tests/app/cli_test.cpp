// Tests that run the built `tarvo` binary, as a user does.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

// --- replay ---------------------------------------------------------------------------------

TEST_F(Cli, ReplayCasesGiveTheirExpectedOutput) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(TARVO_CASES_DIR)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() != ".json" || name.find(".expected.") != std::string::npos) continue;
    const fs::path expected =
        e.path().parent_path() / (e.path().stem().string() + ".expected.json");
    ASSERT_TRUE(fs::exists(expected)) << expected;
    const Outcome r = tarvo({"replay", e.path().string()});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out, slurp(expected)) << name;
    // The same case from standard input gives the same bytes.
    const Outcome s = tarvo({"replay", "-"}, slurp(e.path()));
    EXPECT_EQ(s.out, r.out) << name;
    ++n;
  }
  EXPECT_GE(n, 10);
}

TEST_F(Cli, ReplayOutputIsValidUtf8JsonForAnyBytes) {
  // A 5-byte concept code cut to 4 inside a two-byte character.
  const Outcome r = tarvo(
      {"replay", "-"},
      R"({"msp": {"Prestamo": "P", "Tp_Int": "A"}, "cmp": {"Cpt_Cuota": "\u00e9\u00e9\u00e9\u00e9\u00e9"},)"
      R"("schedule": [{"Prestamo": "P", "Cuota": 3}], "balance": 9})");
  ASSERT_EQ(r.code, 0) << r.err;
  const json j = json::parse(r.out);  // throws on invalid UTF-8
  EXPECT_EQ(j["rows"][0]["concept"], "\u00e9\u00e9");
  EXPECT_EQ(j["balance_calls"][0]["concept"], "\u00e9\u00e9\u00e9\u00e9\ufffd");
}

// --- the bad-input table --------------------------------------------------------------------

TEST_F(Cli, BadInputExitsTwoWithOneLineAndWritesNothing) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  spit(dir / "bad.csv", "loan,capital,cuota\nL-1,1,2\nL-1,x,2\n");
  spit(dir / "unknown.csv", "loan,colour\nL-1,red\n");
  spit(dir / "ref.csv", "loan,capital,cuota\nL-9,1,2\n");
  spit(dir / "notabook.db", "hello");
  struct Row {
    std::vector<std::string> args;
    std::string in;
    std::string err;  // the start of the one line on stderr
  } rows[] = {
      {{"replay", (dir / "missing.json").string()},
       "",
       "tarvo: " + (dir / "missing.json").string() + ": No such file"},
      {{"replay", dir.string()}, "", "tarvo: " + dir.string() + ": is a folder"},
      {{"replay", "-"},
       "{\"msp\": ",
       "tarvo: standard input: JSON does not parse: parse error at line 1"},
      {{"replay", "-"}, "{\"colour\": 1}", "tarvo: standard input: case: unknown key \"colour\""},
      {{"replay", "-"},
       "[{}, {\"tnm\": {\"Divisor\": []}}]",
       "tarvo: standard input: case 2: tnm.Divisor: a real must be a number, not array"},
      {{"replay", "-"},
       "{\"cpr\": {\"F_Ini\": \"1.1.2026\"}}",
       "tarvo: standard input: case: cpr.F_Ini: date \"1.1.2026\" does not parse"},
      // What the JSON parser alone would let through: a key twice, a NUL in a text.
      {{"replay", "-"},
       R"({"msp": {"Monto": 5000, "Monto": 1}})",
       "tarvo: standard input: case: msp: key \"Monto\" given twice"},
      {{"replay", "-"},
       R"({"msp": {}, "msp": {}})",
       "tarvo: standard input: case: key \"msp\" given twice"},
      {{"replay", "-"},
       R"({"schedule": [{"Prestamo": "P", "Cuota": 1, "Prestamo": "Q"}]})",
       "tarvo: standard input: case: schedule[0]: key \"Prestamo\" given twice"},
      {{"replay", "-"},
       R"([{}, {"msp": {"Prestamo": "PR\u0000-1"}}])",
       "tarvo: standard input: case 2: msp.Prestamo: a text must not hold a NUL character"},
      {{"replay", "-"},
       R"({"settings": {"MSPDEBUGINT": "S\u0000"}})",
       "tarvo: standard input: case: settings.MSPDEBUGINT: a text must not hold a NUL character"},
      {{"replay", "-"},
       R"({"settings": {"A\u0000B": "S"}})",
       "tarvo: standard input: case: settings: key \"A\\x00B\" holds a NUL character"},
      {{"import", book, "schedule", (dir / "bad.csv").string(), "--append"},
       "",
       "tarvo: " + (dir / "bad.csv").string() + ":3:2: capital: not a finite real: \"x\""},
      {{"import", book, "schedule", (dir / "unknown.csv").string()},
       "",
       "tarvo: " + (dir / "unknown.csv").string() + ":1:2: unknown column \"colour\""},
      {{"import", book, "schedule", (dir / "ref.csv").string()},
       "",
       "tarvo: " + (dir / "ref.csv").string() + ":2:1: loan: no loans row with loan \"L-9\""},
      {{"import", book, "schedule", (dir / "none.csv").string()},
       "",
       "tarvo: " + (dir / "none.csv").string() + ": no such file"},
      {{"import", book, "colours", (dir / "bad.csv").string()},
       "",
       "tarvo: unknown table \"colours\""},
      {{"import", (dir / "nobook.db").string(), "loans", (dir / "bad.csv").string()},
       "",
       "tarvo: " + (dir / "nobook.db").string() + ": no such book"},
      {{"run", book, "--period", "P9"}, "", "tarvo: " + book + ": unknown period \"P9\""},
      {{"run", (dir / "notabook.db").string(), "--period", "P1"},
       "",
       "tarvo: " + (dir / "notabook.db").string() + ": file is not a database"},
      {{"run", book}, "", "tarvo: --period is required"},
      {{"run", book, "--period", "P1", "--format", "xml"}, "", "tarvo: --format: xml not in"},
      {{"periods", (dir / "nobook.db").string()},
       "",
       "tarvo: " + (dir / "nobook.db").string() + ": no such book"},
      {{"init", book}, "", "tarvo: " + book + ": cannot create the book: file already exists"},
  };
  for (const Row& r : rows) {
    std::string label;
    for (const auto& a : r.args) label += a + " ";
    const Outcome res = tarvo(r.args, r.in);
    EXPECT_EQ(res.code, 2) << label << res.err;
    EXPECT_EQ(res.out, "") << label;
    EXPECT_EQ(res.err.rfind(r.err, 0), 0u) << label << "\n  got: " << res.err;
    EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << label << res.err;
  }
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
}

// Keys and the values rows are matched by compare as the host compares them (blank-padded),
// schedule rows are never numbered twice or past the 32-bit range: each file below is
// refused with one line, and the book stays as it was.
TEST_F(Cli, ImportRefusesKeysTheHostWouldTakeAsOthers) {
  const std::string book = small_book();
  {
    // A book edited by other means, with a key that has a blank at its end.
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec(
        "INSERT INTO loans (loan, employee, payroll_type, config) VALUES ('L-9 ', 'E9', "
        "'MEN', 'K')");
  }
  const std::string before = slurp(book);
  const std::string loans = "loan,employee,payroll_type,config\n";
  struct Row {
    const char* name;
    std::string table, csv;
    std::vector<std::string> extra;
    std::string err;  // after "FILE:"
  } rows[] = {
      {"loan key with a blank at its end",
       "loans",
       loans + "L-1 ,E1,MEN,K\n",
       {},
       "2:1: loan: blanks at the end of \"L-1 \", which the host reads as \"L-1\""},
      {"loan key of blanks only",
       "loans",
       loans + "   ,E1,MEN,K\n",
       {},
       "2:1: loan: only blanks, but a value is required"},
      {"reference with a blank at its end",
       "loans",
       loans + "L-4,E4,MEN ,K\n",
       {},
       "2:3: payroll_type: blanks at the end of \"MEN \""},
      {"employee with a blank at its end",
       "loans",
       loans + "L-4,E4 ,MEN,K\n",
       {},
       "2:2: employee: blanks at the end of \"E4 \""},
      {"balance concept with a blank at its end",
       "balances",
       "loan,concept,balance\nL-1,C1 ,5\n",
       {},
       "2:2: concept: blanks at the end of \"C1 \""},
      {"balance cpt_cuota with a blank at its end",
       "concept_configs",
       "id,cpt_cuota\nK2,C1 \n",
       {},
       "2:2: cpt_cuota: blanks at the end of \"C1 \""},
      {"setting scope of blanks",
       "settings",
       "scope,name,value\n  ,X,1\n",
       {},
       "2:1: scope: only blanks, which the host reads as empty"},
      {"key equal, blank-padded, to one in the book",
       "loans",
       loans + "L-9,E9,MEN,K\n",
       {},
       "2:1: key already in the book or earlier in the file: loan \"L-9\""},
      {"schedule without seq for a loan with entries",
       "schedule",
       "loan,capital,cuota\nL-1,5,6\n",
       {},
       "2:1: loan \"L-1\" already has schedule entries in the book; give each row its seq, or "
       "import with --append"},
      {"automatic seq past the 32-bit range",
       "schedule",
       "loan,seq,capital\nL-2,2147483647,1\nL-2,,2\n",
       {"--append"},
       "3: seq: loan \"L-2\" already has an entry numbered 2147483647"},
  };
  for (const Row& r : rows) {
    const fs::path f = dir / "keys.csv";
    spit(f, r.csv);
    std::vector<std::string> args = {"import", book, r.table, f.string()};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    const Outcome res = tarvo(args);
    EXPECT_EQ(res.code, 2) << r.name << ": " << res.err;
    EXPECT_EQ(res.err.rfind("tarvo: " + f.string() + ":" + r.err, 0), 0u)
        << r.name << "\n  got: " << res.err;
    EXPECT_EQ(res.out, "") << r.name;
  }
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // Said so, rows without seq are numbered after the loan's last entry.
  spit(dir / "more.csv", "loan,capital,cuota\nL-2,7,8\n");
  const Outcome more = tarvo({"import", book, "schedule", (dir / "more.csv").string(), "--append"});
  EXPECT_EQ(more.code, 0) << more.err;
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(),
         "SELECT group_concat(seq || ':' || capital, ' ') FROM schedule WHERE loan = 'L-2'");
  q.step();
  EXPECT_EQ(q.text(0), "1:100.0 2:100.0 3:7.0");
}

// The file is read a block at a time: rows, CRLF line ends, doubled quotes and multi-byte
// characters that fall across the blocks' edges read as they do anywhere else.
TEST_F(Cli, ImportReadsRowsAcrossBlocks) {
  const std::string book = small_book();
  std::string csv = "scope,name,value\r\n";
  const int n = 30000;
  for (int i = 0; i < n; ++i) {
    csv += ",N" + std::to_string(i) + ",\"\xC3\xA9\"\"" +
           std::string(static_cast<std::size_t>(i % 7), 'x') + "\"\r\n";
  }
  spit(dir / "many.csv", csv);
  const Outcome r = tarvo({"import", book, "settings", (dir / "many.csv").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(),
         "SELECT count(*) FROM settings WHERE name LIKE 'N%' AND value = '\xC3\xA9\"' || "
         "substr('xxxxxx', 1, CAST(substr(name, 2) AS INTEGER) % 7)");
  q.step();
  EXPECT_EQ(q.integer(0), n);
}

// Text must be UTF-8, or say its encoding: a Latin-1 name would otherwise reach every output as
// U+FFFD, and two different names would print as one.
TEST_F(Cli, ImportTakesUtf8OrAGivenEncoding) {
  const std::string book = small_book();
  const std::string loans = "loan,employee,payroll_type,config\n";
  struct Row {
    const char* name;
    std::string csv;
    std::vector<std::string> extra;
    std::string result;  // "employee=..." stored, or the start of the message after "FILE:"
  } rows[] = {
      {"UTF-8", loans + "L-5,Jos\xC3\xA9,MEN,K\n", {}, "employee=Jos\xC3\xA9"},
      {"Latin-1 without --encoding",
       loans + "L-5,Jos\xE9,MEN,K\n",
       {},
       "2:2: not valid UTF-8: byte 0xE9 at character 4 of the field"},
      {"Latin-1 in the header", "lo\xE1n,employee\n", {}, "1:1: not valid UTF-8: byte 0xE1"},
      {"a lone continuation byte", loans + "L-5,E\x80,MEN,K\n", {}, "2:2: not valid UTF-8"},
      {"an overlong form", loans + "L-5,E\xC0\xAF,MEN,K\n", {}, "2:2: not valid UTF-8"},
      {"a surrogate", loans + "L-5,E\xED\xA0\x80,MEN,K\n", {}, "2:2: not valid UTF-8"},
      {"cut at the end of the file", loans + "L-5,MEN,K,E\xC3", {}, "2:4: not valid UTF-8"},
      {"in a quoted field's second line",
       loans + "L-5,\"E\n\xE9\",MEN,K\n",
       {},
       "3:2: not valid UTF-8: byte 0xE9 at character 1"},
      {"latin1", loans + "L-5,Jos\xE9,MEN,K\n", {"--encoding", "latin1"}, "employee=Jos\xC3\xA9"},
      {"cp1252",
       loans + "L-5,\x80\x9C,MEN,K\n",
       {"--encoding", "cp1252"},
       "employee=\xE2\x82\xAC\xC5\x93"},
      {"a byte cp1252 does not have",
       loans + "L-5,E\x81,MEN,K\n",
       {"--encoding", "cp1252"},
       "2:2: byte 0x81 is not a character of cp1252"},
      {"an unknown encoding", loans, {"--encoding", "klingon"}, ": unknown encoding \"klingon\""},
  };
  for (const Row& r : rows) {
    const fs::path f = dir / "enc.csv";
    spit(f, r.csv);
    std::vector<std::string> args = {"import", book, "loans", f.string()};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    const std::string before = slurp(book);
    const Outcome res = tarvo(args);
    if (r.result.rfind("employee=", 0) == 0) {
      EXPECT_EQ(res.code, 0) << r.name << ": " << res.err;
      Db db(book, SQLITE_OPEN_READWRITE);
      Stmt q(db.get(), "SELECT employee FROM loans WHERE loan = 'L-5'");
      ASSERT_TRUE(q.step()) << r.name;
      EXPECT_EQ("employee=" + std::string(q.text(0)), r.result) << r.name;
      db.exec("DELETE FROM loans WHERE loan = 'L-5'");
    } else {
      EXPECT_EQ(res.code, 2) << r.name << ": " << res.err;
      const std::string want = "tarvo: " + f.string() + (r.result[0] == ':' ? "" : ":") + r.result;
      EXPECT_EQ(res.err.rfind(want, 0), 0u) << r.name << "\n  got: " << res.err;
      EXPECT_TRUE(slurp(book) == before) << r.name << ": the book changed";
    }
  }
}

// A message names the bad value by its first characters and its length, never by the whole
// of it: a field as large as the file would otherwise make a line as large as the file.
TEST_F(Cli, MessagesQuoteOnlyTheStartOfALongValue) {
  const std::string book = small_book();
  const std::string big(1 << 20, 'A');
  const std::string big_text = std::string(1 << 20, 'A') + "\xC3\xA9";  // ends in a character
  const std::string n = std::to_string(big.size()) + " bytes)";
  struct Row {
    const char* name;
    std::string table;  // empty: replay the file
    std::string file;
    std::string end;  // how the quoted value ends in the message
  } rows[] = {
      {"unknown column", "loans", big + "\nx\n", "\"\u2026 (" + n},
      {"real", "schedule", "loan,capital\nL-1," + big + "\n", "\"\u2026 (" + n},
      {"integer", "schedule", "loan,seq\nL-1," + big + "\n", "\"\u2026 (" + n},
      {"date", "periods", "id,payroll_type,first_day,last_day\nP2,MEN,2026-01-01," + big + "\n",
       "\"\u2026 (" + n},
      {"key too long", "balances", "loan,concept\n" + big + ",C1\n",
       "\"\u2026 is 1048576 bytes long"},
      {"text too long", "settings", "name\n" + big_text + "\n", "\"\u2026 is 1048578 bytes long"},
      {"replay date", "", "{\"cpr\": {\"F_Ini\": \"" + big + "\"}}", "\"\u2026 (" + n},
      {"replay key", "", "{\"" + big + "\": 1}", "\"\u2026 (" + n},
      {"replay JSON that does not parse", "", "{\"msp\": {\"Prestamo\": \"" + big,
       "\"\u2026 (" + std::to_string(big.size() + 1) + " bytes)"},
  };
  for (const Row& r : rows) {
    spit(dir / "big", r.file);
    const Outcome res = r.table.empty() ? tarvo({"replay", (dir / "big").string()})
                                        : tarvo({"import", book, r.table, (dir / "big").string()});
    EXPECT_EQ(res.code, 2) << r.name;
    EXPECT_LT(res.err.size(), 400u) << r.name << ": " << res.err.substr(0, 400);
    EXPECT_NE(res.err.find("AAAA" + r.end), std::string::npos)
        << r.name << ": " << res.err.substr(0, 400);
    EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << r.name;
  }
}

// --- runs -----------------------------------------------------------------------------------

// Builds the replay case of one loan of a book and period, as `tarvo run` loads it.
json case_of(Db& db, const std::string& period, const std::string& loan) {
  Stmt q(db.get(),
         "SELECT l.employee, l.f_ini_int, l.monto, l.amortizado, l.tp_int, l.tasa_int, l.per_i, "
         "l.f_ult_int, l.tasa_adic, l.base_int, c.cpt_cuota, c.cpt_int, c.desc_saldo, c.cpt_adic, "
         "c.monto_min, p.first_day, p.last_day, t.divisor, t.factor, t.max_dias, "
         "(SELECT balance FROM balances b WHERE b.loan = l.loan AND b.concept = c.cpt_cuota) "
         "FROM loans l JOIN concept_configs c ON c.id = l.config JOIN periods p ON p.id = ?2 "
         "JOIN payroll_types t ON t.id = p.payroll_type WHERE l.loan = ?1");
  q.bind(1, std::string_view(loan)).bind(2, std::string_view(period));
  EXPECT_TRUE(q.step());
  auto date = [&](int i) { return q.is_null(i) ? json(nullptr) : json(std::string(q.text(i))); };
  json c = {
      {"msp",
       {{"Empleado", q.text(0)},
        {"Prestamo", loan},
        {"F_Ini_Int", date(1)},
        {"Monto", q.real(2)},
        {"Amortizado", q.real(3)},
        {"Tp_Int", q.text(4)},
        {"Tasa_Int", q.real(5)},
        {"Per_I", q.integer(6)},
        {"F_Ult_Int", date(7)},
        {"Tasa_Adic", q.real(8)},
        {"Base_Int", q.text(9)}}},
      {"cmp",
       {{"Cpt_Cuota", q.text(10)},
        {"Cpt_Int", q.text(11)},
        {"Desc_Saldo", q.real(12)},
        {"Cpt_Adic", q.text(13)},
        {"Monto_Min", q.real(14)}}},
      {"cpr", {{"F_Ini", q.text(15)}, {"F_Fin", q.text(16)}}},
      {"tnm", {{"Divisor", q.real(17)}, {"Factor", q.real(18)}, {"Max_Dias", q.real(19)}}},
      {"balance", q.is_null(20) ? 0.0 : q.real(20)},
  };
  const std::string employee(q.text(0));
  json sched = json::array();
  Stmt s(db.get(), "SELECT capital, cuota FROM schedule WHERE loan = ?1 ORDER BY seq");
  s.bind(1, std::string_view(loan));
  while (s.step())
    sched.push_back({{"Prestamo", loan}, {"Capital", s.real(0)}, {"Cuota", s.real(1)}});
  c["schedule"] = sched;
  json settings = json::object();
  Stmt st(db.get(), "SELECT name, value FROM settings WHERE scope IN ('', ?1) ORDER BY scope");
  st.bind(1, std::string_view(employee));
  while (st.step()) settings[std::string(st.text(0))] = std::string(st.text(1));
  c["settings"] = settings;
  return c;
}

void expect_run_matches_replays(
    Cli& t, const std::string& book, const std::string& period,
    const std::function<Outcome(const std::vector<std::string>&, const std::string&)>& tarvo) {
  (void)t;
  const Outcome run = tarvo({"run", book, "--period", period, "--format", "json", "--dry-run"}, "");
  ASSERT_EQ(run.code, 0) << run.err;
  const json out = json::parse(run.out);
  std::map<std::string, json> rows_by_loan;
  for (const json& r : out["rows"]) {
    rows_by_loan[r["loan"]].push_back({{"concept", r["concept"]}, {"amount", r["amount"]}});
  }
  auto db = open_book(book, false);
  ASSERT_TRUE(db) << db.failure().message;
  Stmt loans(db->get(),
             "SELECT l.loan FROM loans l JOIN periods p ON p.payroll_type = l.payroll_type "
             "WHERE p.id = ?1 ORDER BY l.loan");
  loans.bind(1, std::string_view(period));
  json cases = json::array();
  std::vector<std::string> keys;
  while (loans.step()) {
    keys.emplace_back(loans.text(0));
    cases.push_back(case_of(*db, period, keys.back()));
  }
  ASSERT_FALSE(keys.empty());
  const Outcome replay = tarvo({"replay", "-"}, cases.dump());
  ASSERT_EQ(replay.code, 0) << replay.err;
  const json results = json::parse(replay.out);
  ASSERT_EQ(results.size(), keys.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const json expected = rows_by_loan.count(keys[i]) ? rows_by_loan[keys[i]] : json::array();
    EXPECT_EQ(results[i]["rows"], expected) << keys[i];
    total += results[i]["rows"].size();
  }
  EXPECT_EQ(total, out["rows"].size());
  EXPECT_EQ(out["loans"], keys.size());
}

TEST_F(Cli, RunRowsMatchReplaysOfTheSameLoans) {
  const std::string small = small_book();
  expect_run_matches_replays(*this, small, "P1", [this](auto a, auto i) { return tarvo(a, i); });
  const std::string demo = demo_book();
  expect_run_matches_replays(*this, demo, "2026-01",
                             [this](auto a, auto i) { return tarvo(a, i); });
}

TEST_F(Cli, DemoShowsRowsAndTotals) {
  const Outcome r = tarvo({"demo", (dir / "d").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("demo book: " + (dir / "d" / "book.db").string()), std::string::npos);
  EXPECT_NE(r.out.find("\ntotals\n"), std::string::npos);
  for (const char* c : {"C100", "C101", "C102", "C200", "C201"}) {
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
  }
  EXPECT_NE(r.out.find("12 loans, 22 rows"), std::string::npos) << r.out;
  // The ledger of the closed month is brought in before the next, so January charges the
  // next installments and nothing warns that the closed month's are charged again.
  EXPECT_NE(r.out.find("brought in the ledger of 2025-12: amortizado and installment balance "
                       "of 10 loans"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("tarvo: halt: Prestamo PR-0006 empleado E-06 Intereses No Generados"),
            std::string::npos);
  // Again into the same folder: the demo book is replaced, the output is the same.
  const Outcome again = tarvo({"demo", (dir / "d").string()});
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, r.out);
  // Without a folder: a new temporary one.
  const Outcome tmp = tarvo({"demo"});
  EXPECT_EQ(tmp.code, 0) << tmp.err;
  const std::string first = tmp.out.substr(0, tmp.out.find('\n'));
  ASSERT_EQ(first.rfind("demo book: ", 0), 0u);
  const fs::path made = first.substr(11);
  EXPECT_TRUE(fs::exists(made));
  fs::remove_all(made.parent_path());
}

TEST_F(Cli, RerunReplacesResultsAndWritesBack) {
  const std::string book = small_book();
  const Outcome first = tarvo({"run", book, "--period", "P1", "--format", "csv"});
  ASSERT_EQ(first.code, 0) << first.err;
  const Outcome second = tarvo({"run", book, "--period", "P1", "--format", "csv"});
  ASSERT_EQ(second.code, 0) << second.err;
  EXPECT_EQ(first.out, second.out);
  const auto lines = std::count(first.out.begin(), first.out.end(), '\n');
  auto db = open_book(book, false);
  ASSERT_TRUE(db);
  Stmt n(db->get(),
         "SELECT count(*), group_concat(loan || ' ' || concept || ' ' || amount, '; ') "
         "FROM (SELECT * FROM results WHERE period = 'P1' ORDER BY seq)");
  n.step();
  EXPECT_EQ(n.integer(0), lines - 1);  // the header row
  // L-2 (elapsed-day method, no F_Ult_Int, Per_I 0) got both write-backs.
  Stmt l(db->get(), "SELECT f_ult_int, per_i FROM loans WHERE loan = 'L-2'");
  l.step();
  EXPECT_EQ(l.text(0), "2025-11-01");
  EXPECT_EQ(l.integer(1), 30);
  // The absent setting MSP:TpCalcInt was recorded for the book with what the caller passed.
  Stmt s(db->get(),
         "SELECT value, description, type_name, default_value FROM settings "
         "WHERE scope = '' AND name = 'MSP:TpCalcInt'");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "N");
  EXPECT_EQ(s.text(1), "Tipo de Calculo De Interses N-Normal , D-Dias");
  EXPECT_EQ(s.text(2), "Afanumerica");
  EXPECT_EQ(s.text(3), "N");
}

TEST_F(Cli, StoppedRunLeavesTheBookByteForByte) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  const Outcome r = tarvo({"run", book, "--period", "P1", "--on-halt", "stop"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("tarvo: halt: Prestamo L-3 empleado E3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stopped at the halt of loan \"L-3\""), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  EXPECT_FALSE(fs::exists(book + "-journal"));
  // `ask` answered "e" ends the run the same way; "g" goes on.
  const Outcome ask = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "e\n");
  EXPECT_EQ(ask.code, 3) << ask.err;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  const Outcome go = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "x\ng\n");
  EXPECT_EQ(go.code, 0) << go.err;
  EXPECT_FALSE(slurp(book) == before);
}

TEST_F(Cli, DryRunWritesNothingAndIsDeterministic) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  for (const char* f : {"table", "csv", "json"}) {
    const Outcome a = tarvo({"run", book, "--period", "P1", "--format", f, "--dry-run"});
    const Outcome b = tarvo({"run", book, "--period", "P1", "--format", f, "--dry-run"});
    EXPECT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(a.out, b.out) << f;
    EXPECT_FALSE(a.out.empty());
  }
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
}

TEST_F(Cli, WriteErrorsFailAndLeaveTheBookUnchanged) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  const Outcome r = tarvo({"run", book, "--period", "P1"}, "", "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  EXPECT_EQ(
      tarvo({"replay", std::string(TARVO_CASES_DIR) + "/period_method.json"}, "", "/dev/full").code,
      1);
  EXPECT_EQ(tarvo({"periods", book}, "", "/dev/full").code, 1);
  // A closed pipe: an error exit, not success. The reading end is closed before tarvo starts,
  // so that every write meets it closed (a reader that closes later races the writes).
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(TARVO_BIN, TARVO_BIN, "run", book.c_str(), "--period", "P1", "--format", "csv",
            "--on-halt", "continue", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st);
  EXPECT_EQ(WEXITSTATUS(st), 1);
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
}

// A book changed by other means than tarvo can hold dates that do not parse: the run stops
// with one line naming them, and the book stays as it was.
TEST_F(Cli, DatesThatDoNotParseStopTheRun) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  const Case cases[] = {
      {"loan date", "UPDATE loans SET f_ini_int = '2026-13-01' WHERE loan = 'L-2'",
       "loan \"L-2\": f_ini_int \"2026-13-01\" is not a date"},
      {"last interest date", "UPDATE loans SET f_ult_int = 'soon' WHERE loan = 'L-1'",
       "loan \"L-1\": f_ult_int \"soon\" is not a date"},
      {"period date", "UPDATE periods SET last_day = '31.01.2026'",
       "period \"P1\": \"31.01.2026\" is not a date"},
  };
  for (const auto& c : cases) {
    const std::string book = small_book();
    {
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(c.sql);
    }
    const std::string before = slurp(book);
    const Outcome r = tarvo({"run", book, "--period", "P1", "--on-halt", "continue"});
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(slurp(book) == before) << c.name << ": the book changed";
    fs::remove(book);
  }
}

// Values that the importer refuses, put into a book by other means: the run loads nothing
// that the importer would not have taken, and stops with one line naming whose value it is,
// its column and the value, the book unchanged.
TEST_F(Cli, HandEditedValuesStopTheRun) {
  struct Case {
    const char* name;
    const char* sql;
    const char* message;
  };
  // loans remade without STRICT, as a book made by other means could be: a text stays a text
  // in a REAL column.
  const std::string loose =
      "CREATE TABLE loose (loan TEXT NOT NULL PRIMARY KEY, employee TEXT NOT NULL, "
      "payroll_type TEXT NOT NULL, config TEXT NOT NULL, f_ini_int TEXT, monto REAL NOT NULL, "
      "amortizado REAL NOT NULL, tp_int TEXT NOT NULL, tasa_int REAL NOT NULL, "
      "per_i INTEGER NOT NULL, f_ult_int TEXT, tasa_adic REAL NOT NULL, base_int TEXT NOT NULL) "
      "WITHOUT ROWID; INSERT INTO loose SELECT * FROM loans; DROP INDEX loans_by_payroll_type; "
      "DROP TABLE loans; ALTER TABLE loose RENAME TO loans; ";
  const std::string text_in_real = loose + "UPDATE loans SET monto = 'lots' WHERE loan = 'L-1'";
  const std::string real_in_integer = loose + "UPDATE loans SET per_i = 2.5 WHERE loan = 'L-2'";
  const Case cases[] = {
      {"per_i past 32 bits", "UPDATE loans SET per_i = 4294967296 WHERE loan = 'L-1'",
       "loan \"L-1\": per_i 4294967296 is outside -2147483648 to 2147483647"},
      {"interest mode longer than its field", "UPDATE loans SET tp_int = 'AV' WHERE loan = 'L-2'",
       "loan \"L-2\": tp_int \"AV\" is 2 bytes long, more than the field's 1"},
      {"concept code longer than its field", "UPDATE concept_configs SET cpt_cuota = 'C1234567890'",
       "loan \"L-1\": concept_configs.cpt_cuota \"C1234567890\" is 11 bytes long, more than the "
       "field's 9"},
      {"loan key longer than its field",
       "PRAGMA foreign_keys = OFF; UPDATE loans SET loan = 'L-3-0123456789abcdefgh' "
       "WHERE loan = 'L-3'",
       "loan \"L-3-0123456789abcdefgh\": loan \"L-3-0123456789abcdefgh\" is 22 bytes long"},
      // A table made without STRICT is refused when the book is opened; were it not, the
      // value's storage class would stop the run at the loan.
      {"text in a real column", text_in_real.c_str(),
       "not a tarvo book as this release writes it: its table \"loans\""},
      {"real in an integer column", real_in_integer.c_str(),
       "not a tarvo book as this release writes it: its table \"loans\""},
      {"NUL inside a text", "UPDATE loans SET employee = 'E' || char(0) || '1' WHERE loan = 'L-1'",
       "loan \"L-1\": employee \"E\\x001\" holds a NUL byte"},
      {"rate not finite", "UPDATE loans SET tasa_int = 9e999 WHERE loan = 'L-2'",
       "loan \"L-2\": tasa_int inf is not a finite real"},
      {"balance not finite", "UPDATE balances SET balance = 9e999 WHERE loan = 'L-1'",
       "loan \"L-1\": balances.balance inf is not a finite real"},
      {"schedule amount not finite", "UPDATE schedule SET cuota = -9e999 WHERE loan = 'L-2'",
       "loan \"L-2\": schedule.cuota -inf is not a finite real"},
      {"payroll type figure not finite", "UPDATE payroll_types SET divisor = 9e999",
       "period \"P1\": payroll_types.divisor inf is not a finite real"},
      // Far below overflow, so that no total of the book's amounts does.
      {"amount past the bound", "UPDATE loans SET monto = 1.5e308 WHERE loan = 'L-2'",
       "loan \"L-2\": monto 1.5e+308 is outside -1e+15 to 1e+15"},
      {"balance past the bound", "UPDATE balances SET balance = 1.5e308 WHERE loan = 'L-1'",
       "loan \"L-1\": balances.balance 1.5e+308 is outside -1e+15 to 1e+15"},
      {"schedule amount past the bound", "UPDATE schedule SET capital = -2e15 WHERE loan = 'L-2'",
       "loan \"L-2\": schedule.capital -2e+15 is outside -1e+15 to 1e+15"},
      {"payroll type figure past the bound", "UPDATE payroll_types SET factor = 1e16",
       "period \"P1\": payroll_types.factor 1e+16 is outside -1e+15 to 1e+15"},
      {"setting longer than its column",
       "UPDATE settings SET value = printf('%300s', 'S') WHERE name = 'MSPDEBUGINT'",
       "setting \"MSPDEBUGINT\": settings.value \""},
      {"employee setting longer than its column",
       "UPDATE settings SET value = printf('%300s', 'D') WHERE scope = 'E2'",
       "loan \"L-2\": settings.value \""},
  };
  for (const auto& c : cases) {
    const std::string book = small_book();
    {
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(c.sql);
    }
    const std::string before = slurp(book);
    for (const char* mode : {"--dry-run", "--on-halt=continue"}) {
      const Outcome r = tarvo({"run", book, "--period", "P1", mode});
      EXPECT_EQ(r.code, 2) << c.name << " " << mode << ": " << r.err;
      EXPECT_EQ(r.err.rfind("tarvo: " + book + ": " + c.message, 0), 0u)
          << c.name << " " << mode << ": " << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
      EXPECT_TRUE(slurp(book) == before) << c.name << ": the book changed";
    }
    fs::remove(book);
  }
}

TEST_F(Cli, PeriodsListsIdFirst) {
  ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);  // the time the run records
  const std::string book = demo_book();
  ::unsetenv("SOURCE_DATE_EPOCH");
  const Outcome csv = tarvo({"periods", book, "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "id,first_day,last_day,payroll_type\n"
            "2025-12,2025-12-01,2025-12-31,MEN\n"
            "2026-01,2026-01-01,2026-01-31,MEN\n"
            "2026-01A,2026-01-01,2026-01-15,QUI\n"
            "2026-02,2026-02-01,2026-02-28,MEN\n");
  const Outcome js = tarvo({"periods", book, "--format", "json"});
  EXPECT_EQ(json::parse(js.out)[0]["id"], "2025-12");
  // The state, the last run and its counts.
  EXPECT_EQ(json::parse(js.out)[1],
            json::parse(R"({"id":"2026-01","first_day":"2026-01-01","last_day":"2026-01-31",
                "payroll_type":"MEN","state":"open","last_run":"2026-01-01T00:00:00Z",
                "closed_at":null,"loans":12,"rows":22})"));
  const Outcome table = tarvo({"periods", book});
  EXPECT_EQ(table.out.rfind("id ", 0), 0u);
}

// --- texts for a person, cells for a spreadsheet -----------------------------------------

// The bytes of text that a terminal would act on or show as nothing; none may reach a person.
std::string raw_controls(const std::string& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) found += "byte " + std::to_string(c) + "; ";
  }
  for (const char* hidden : {"\xe2\x80\xae", "\xe2\x80\x8b", "\xc2\x85"}) {
    if (text.find(hidden) != std::string::npos) found += "a bidi or zero-width character; ";
  }
  return found;
}

// Texts from the book (an escape sequence in a loan key, a right-to-left override in an
// employee id, a zero-width space in a concept code, BEL in a payroll type, NEL in a period)
// and from the command line (a file path) are shown escaped wherever a person reads them.
TEST_F(Cli, ControlCharactersAreShownEscapedToAPerson) {
  const std::string loan = "L\x1b[2J",
                    employee =
                        "E\xe2\x80\xae"
                        "3",
                    concept_code = "C\xe2\x80\x8b";
  const std::string book = book_of(
      "controls.db",
      {{"payroll_types", "id,divisor,factor,max_dias\nT\x07,1,1,30\n"},
       {"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nK," + concept_code + ",C2,C3\n"},
       {"periods", "id,payroll_type,first_day,last_day\nP\xc2\x85,T\x07,2026-01-01,2026-01-31\n"},
       {"loans",
        "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,tasa_int,per_i,f_ult_int,"
        "tasa_adic,base_int\n" +
            loan + "," + employee + ",T\x07,K,2025-06-01,3000,A,12,30,2026-01-20,1,J\n"},
       {"schedule", "loan,capital,cuota\n" + loan + ",50,60\n"},
       {"balances", "loan,concept,balance\n" + loan + "," + concept_code + ",2900\n"},
       // D then a CSI: the rules read its first 4 characters, which the elapsed-day method
       // takes as D does, and explain shows.
       {"settings", "scope,name,value\n,MSPDEBUGINT,S\n" + employee + ",MSP:TpCalcInt,D\x1b[K\n"}});
  const std::string missing = (dir / "no\x1b]0;owned\x07.db").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool on_stderr;
    std::vector<std::string> shown;  // each must appear, escaped
  };
  const Case cases[] = {
      {"run table",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "continue"},
       false,
       {"period P\\u0085:", "payroll type T\\x07", "E\\u202e3", "L\\x1b[2J", "C\\u200b"}},
      {"halt message",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "continue"},
       true,
       {"tarvo: halt: Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"stopped run",
       {"run", book, "--period", "P\xc2\x85", "--on-halt", "stop"},
       true,
       {"stopped at the halt of loan \"L\\x1b[2J\""}},
      {"periods table", {"periods", book}, false, {"P\\u0085", "T\\x07"}},
      // After the run above, which posted: explain of the stored run and of a fresh call.
      {"explain",
       {"explain", book, "--period", "P\xc2\x85", "--loan", loan},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3, period P\\u0085", "as concept C\\u200b",
        "setting MSP:TpCalcInt = \"D\\x1b[K\"", "  Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"explain --all",
       {"explain", book, "--period", "P\xc2\x85", "--all"},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3", "  Prestamo L\\x1b[2J empleado E\\u202e3"}},
      {"explain --dry-run",
       {"explain", book, "--period", "P\xc2\x85", "--loan", loan, "--dry-run"},
       false,
       {"loan L\\x1b[2J of employee E\\u202e3", "setting MSP:TpCalcInt = \"D\\x1b[K\""}},
      {"unknown period", {"run", book, "--period", "P\x1b[2J"}, true, {"\"P\\x1b[2J\""}},
      {"missing book", {"run", missing, "--period", "P1"}, true, {"no\\x1b]0;owned\\x07.db: "}},
      {"missing CSV file", {"import", book, "loans", missing}, true, {"no\\x1b]0;owned\\x07.db"}},
  };
  for (const Case& c : cases) {
    const Outcome r = tarvo(c.args);
    const std::string& text = c.on_stderr ? r.err : r.out;
    EXPECT_EQ(raw_controls(r.out) + raw_controls(r.err), "") << c.name << "\n" << text;
    for (const std::string& s : c.shown) {
      EXPECT_NE(text.find(s), std::string::npos) << c.name << ": no " << s << " in\n" << text;
    }
  }
  // Machine formats carry the texts as they are (JSON escapes the controls itself).
  const Outcome js = tarvo({"run", book, "--period", "P\xc2\x85", "--format", "json", "--dry-run"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(json::parse(js.out)["rows"][0]["loan"], loan);
}

// Every text cell of the CSV that tarvo writes that a spreadsheet would open as a formula is
// written as text (a leading apostrophe, quoted); amounts are not touched; and `import` reads
// the apostrophe back off, so an exported file imports as it was.
TEST_F(Cli, CsvCellsNeverOpenAsFormulas) {
  const std::vector<std::pair<std::string, std::string>> types = {
      {"payroll_types", "id,divisor,factor,max_dias\n-T,1,1,30\n"}};
  auto tables = types;
  tables.insert(tables.end(),
                {{"concept_configs", "id,cpt_cuota,cpt_int,cpt_adic\nK,+C1,@I,=A\n"},
                 {"periods", "id,payroll_type,first_day,last_day\n=P1,-T,2026-01-01,2026-01-31\n"},
                 {"loans",
                  "loan,employee,payroll_type,config,f_ini_int,monto,tp_int,tasa_int,tasa_adic,"
                  "base_int\n=1+2,@SUM(A1),-T,K,2025-01-01,1000,A,12,2,J\n"},
                 {"schedule", "loan,capital,cuota\n=1+2,100,120\n"},
                 {"balances", "loan,concept,balance\n=1+2,+C1,900\n"}});
  const std::string book = book_of("formulas.db", tables);

  const Outcome run = tarvo({"run", book, "--period", "=P1", "--format", "csv", "--dry-run"});
  ASSERT_EQ(run.code, 0) << run.err;
  std::istringstream lines(run.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "period,employee,loan,concept,amount");
  int rows = 0;
  for (; std::getline(lines, line); ++rows) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.rfind("\"'=P1\",\"'@SUM(A1)\",\"'=1+2\",\"'", 0), 0u);
    const std::string amount = line.substr(line.rfind(',') + 1);
    EXPECT_GT(std::stod(amount), 0.0);
    EXPECT_NE(amount.front(), '\'');
  }
  EXPECT_EQ(rows, 3);

  const Outcome periods = tarvo({"periods", book, "--format", "csv"});
  ASSERT_EQ(periods.code, 0) << periods.err;
  EXPECT_EQ(periods.out,
            "id,first_day,last_day,payroll_type\n\"'=P1\",2026-01-01,2026-01-31,\"'-T\"\n");

  // The periods file imports into another book as the same periods.
  spit(dir / "exported.csv", periods.out);
  const std::string other = book_of("other.db", types);
  const Outcome imported = tarvo({"import", other, "periods", (dir / "exported.csv").string()});
  ASSERT_EQ(imported.code, 0) << imported.err;
  EXPECT_EQ(tarvo({"periods", other, "--format", "csv"}).out, periods.out);
  {
    Db db(other, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT id, payroll_type FROM periods");
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), "=P1");
    EXPECT_EQ(q.text(1), "-T");
  }

  // A date edited by other means into a formula goes through the same quoting.
  {
    Db db(book, SQLITE_OPEN_READWRITE);
    db.exec("UPDATE periods SET last_day = '=cmd|'' /C calc''!A0'");
  }
  EXPECT_EQ(
      tarvo({"periods", book, "--format", "csv"}).out,
      "id,first_day,last_day,payroll_type\n\"'=P1\",2026-01-01,\"'=cmd|' /C calc'!A0\",\"'-T\"\n");
}

// --- books edited by other means ------------------------------------------------------------

// Runs SQL on a book through a plain SQLite connection, as another program would.
void edit_book(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

// Copies every row of the tables that import loads from one book into another (SQLite cannot
// attach books of two encodings to one connection).
void copy_rows(const std::string& from, const std::string& to) {
  Db src(from, SQLITE_OPEN_READONLY);
  sqlite3* dst = nullptr;
  ASSERT_EQ(sqlite3_open(to.c_str(), &dst), SQLITE_OK);
  for (const TableDef& t : importable_tables()) {
    Stmt q(src.get(), "SELECT * FROM " + std::string(t.name));
    std::string sql = "INSERT INTO " + std::string(t.name) + " VALUES (";
    for (std::size_t i = 0; i < t.columns.size(); ++i) sql += i ? ",?" : "?";
    sqlite3_stmt* ins = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(dst, (sql + ")").c_str(), -1, &ins, nullptr), SQLITE_OK);
    while (q.step()) {
      for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) {
        sqlite3_bind_value(ins, i + 1, sqlite3_column_value(q.get(), i));
      }
      EXPECT_EQ(sqlite3_step(ins), SQLITE_DONE) << t.name << ": " << sqlite3_errmsg(dst);
      sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
  }
  sqlite3_close(dst);
}

// A book whose schema is not the one tarvo writes could run its own code or answer its own
// figures inside a run: a trigger that changes the results after they were printed, a view
// that multiplies the balances, UTF-16 texts that order the keys otherwise. Every command
// refuses to open it, with one line naming what is wrong, and leaves it as it was.
TEST_F(Cli, BooksWithAnotherSchemaAreNotOpened) {
  const std::string base = small_book();
  struct Case {
    const char* name;
    std::string sql;      // what the other program did to the book
    const char* message;  // part of the one line
  };
  const Case cases[] = {
      {"trigger that doubles the stored results",
       "CREATE TRIGGER double AFTER INSERT ON results BEGIN UPDATE results SET amount = "
       "amount * 2 WHERE period = new.period AND seq = new.seq; END",
       "it has a trigger \"double\" (a tarvo book has no triggers)"},
      {"view in place of a table",
       "ALTER TABLE balances RENAME TO stored_balances; CREATE VIEW balances AS SELECT loan, "
       "concept, balance * 10 AS balance FROM stored_balances",
       "it has a view \"balances\""},
      {"table added", "CREATE TABLE notes (x)", "it has a table \"notes\" that a tarvo book"},
      {"index added", "CREATE INDEX balances_by_amount ON balances(balance)",
       "it has an index \"balances_by_amount\""},
      {"index dropped", "DROP INDEX loans_by_payroll_type",
       "it has no index \"loans_by_payroll_type\""},
      {"column added", "ALTER TABLE loans ADD COLUMN note TEXT",
       "its table \"loans\" has other columns, types, keys or options"},
      {"keys compared without case",
       "CREATE TABLE b (loan TEXT NOT NULL REFERENCES loans(loan), concept TEXT NOT NULL "
       "COLLATE NOCASE, balance REAL NOT NULL DEFAULT 0, PRIMARY KEY (loan, concept)) STRICT, "
       "WITHOUT ROWID; INSERT INTO b SELECT * FROM balances; DROP TABLE balances; "
       "ALTER TABLE b RENAME TO balances",
       "its table \"balances\" has other columns"},
      {"table not STRICT",
       "CREATE TABLE c (id TEXT NOT NULL PRIMARY KEY, cpt_cuota TEXT NOT NULL DEFAULT '', "
       "cpt_int TEXT NOT NULL DEFAULT '', desc_saldo REAL NOT NULL DEFAULT 0, cpt_adic TEXT NOT "
       "NULL DEFAULT '', monto_min REAL NOT NULL DEFAULT 0); INSERT INTO c SELECT * FROM "
       "concept_configs; DROP TABLE concept_configs; ALTER TABLE c RENAME TO concept_configs",
       "its table \"concept_configs\" has other columns"},
      {"UTF-16 texts", "", "its text encoding is UTF-16le, not UTF-8"},
  };
  const fs::path csv = dir / "more_balances.csv";
  spit(csv, "loan,concept,balance\nL-1,C9,1\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string book = (dir / "edited.db").string();
    fs::remove(book);
    if (c.sql.empty()) {
      // The same book in UTF-16: the schema as tarvo writes it, the same rows.
      std::string schema;
      for (const char* step : kSchemaSteps) schema += step;
      edit_book(book, "PRAGMA encoding = 'UTF-16le'; " + schema +
                          "; PRAGMA application_id = " + std::to_string(kApplicationId) +
                          "; PRAGMA user_version = " + std::to_string(kSchemaVersion));
      copy_rows(base, book);
    } else {
      fs::copy_file(base, book);
      edit_book(book, c.sql);
    }
    const std::string before = slurp(book);
    const std::vector<std::string> commands[] = {
        {"run", book, "--period", "P1", "--on-halt", "continue"},
        {"run", book, "--period", "P1", "--dry-run", "--on-halt", "continue"},
        {"periods", book},
        {"import", book, "balances", csv.string()},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + args.back());
      const Outcome r = tarvo(args);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("tarvo: " + book + ": not a tarvo book as this release writes it: ", 0),
                0u)
          << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_TRUE(slurp(book) == before) << "the book changed";
    }
  }
  // The book as tarvo wrote it still opens, and so does one whose statistics ANALYZE keeps
  // (they only guide SQLite's query planner).
  EXPECT_EQ(tarvo({"periods", base}).code, 0);
  edit_book(base, "ANALYZE");
  const Outcome analyzed = tarvo({"run", base, "--period", "P1", "--dry-run", "--format", "csv"});
  EXPECT_EQ(analyzed.code, 0) << analyzed.err;
}

// Every connection to a book keeps what a book holds as data: triggers and views do not run
// even where they exist, the schema cannot be edited by hand, and schema functions are not
// trusted.
TEST_F(Cli, BookConnectionsRunNoCodeFromTheBook) {
  const std::string book = small_book();
  edit_book(book,
            "CREATE TABLE log (x); CREATE TRIGGER t AFTER INSERT ON balances BEGIN "
            "INSERT INTO log VALUES (1); END; CREATE VIEW v AS SELECT 1");
  Db db(book, SQLITE_OPEN_READWRITE);
  struct Setting {
    const char* name;
    int op, expected;
  };
  const Setting settings[] = {
      {"defensive", SQLITE_DBCONFIG_DEFENSIVE, 1},
      {"trusted_schema", SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
      {"triggers", SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
      {"views", SQLITE_DBCONFIG_ENABLE_VIEW, 0},
  };
  for (const Setting& s : settings) {
    int now = -1;
    ASSERT_EQ(sqlite3_db_config(db.get(), s.op, -1, &now), SQLITE_OK) << s.name;
    EXPECT_EQ(now, s.expected) << s.name;
  }
  db.exec("INSERT INTO balances (loan, concept, balance) VALUES ('L-1', 'C9', 1)");
  Stmt log(db.get(), "SELECT count(*) FROM log");
  ASSERT_TRUE(log.step());
  EXPECT_EQ(log.integer(0), 0) << "the trigger ran";
  EXPECT_THROW(Stmt(db.get(), "SELECT * FROM v"), DbError);
  EXPECT_THROW(db.exec("PRAGMA writable_schema = ON; DELETE FROM sqlite_schema WHERE name = 'v'"),
               DbError);
}

}  // namespace
}  // namespace tarvo::app
