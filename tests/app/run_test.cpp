// Tests that run the built `tarvo` binary over a book: the runs, what they write back, and how
// they stop on what they cannot read.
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

// Builds the replay case of one loan of a book and period, as `tarvo run` loads it.
json case_of(Db& db, const std::string& period, const std::string& loan) {
  // Columns are read below by position, 0 to 20, so a column added in the middle shifts those
  // after it. The period is joined by its id alone, not by the loan's payroll type, so the caller
  // must pass a loan and a period that belong together. The balance is that of the installment
  // concept, and NULL if the loan has none.
  Stmt q(db.get(),
         "SELECT l.employee, l.f_ini_int, l.monto, l.amortizado, l.tp_int, l.tasa_int, l.per_i, "
         "l.f_ult_int, l.tasa_adic, l.base_int, c.cpt_cuota, c.cpt_int, c.desc_saldo, c.cpt_adic, "
         "c.monto_min, p.first_day, p.last_day, t.divisor, t.factor, t.max_dias, "
         "(SELECT balance FROM balances b WHERE b.loan = l.loan AND b.concept = c.cpt_cuota) "
         "FROM loans l JOIN concept_configs c ON c.id = l.config JOIN periods p ON p.id = ?2 "
         "JOIN payroll_types t ON t.id = p.payroll_type WHERE l.loan = ?1");
  q.bind(1, std::string_view(loan)).bind(2, std::string_view(period));
  // A fatal assertion is allowed only in a function that returns void, so a missing loan is
  // recorded as a failure and the function goes on.
  EXPECT_TRUE(q.step());
  // A NULL date becomes a JSON null, which keeps an absent date apart from an empty text.
  auto date = [&](int i) { return q.is_null(i) ? json(nullptr) : json(std::string(q.text(i))); };
  // The case has one object per source: msp from the loan, cmp from its concept configuration, cpr
  // from the period and tnm from the payroll type. A missing balance is passed as 0.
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
  // Starting from an array makes a loan without entries give [] and not null.
  json sched = json::array();
  // The entries are passed without their seq, so their place in the array is all that carries the
  // order.
  Stmt s(db.get(), "SELECT capital, cuota FROM schedule WHERE loan = ?1 ORDER BY seq");
  s.bind(1, std::string_view(loan));
  while (s.step())
    sched.push_back({{"Prestamo", loan}, {"Capital", s.real(0)}, {"Cuota", s.real(1)}});
  c["schedule"] = sched;
  json settings = json::object();
  // The empty scope, which is the whole book's, sorts before an employee's, so the employee's
  // value overwrites the book's for the same name. With N for the book and D for E2, a loan of E2
  // gets D.
  Stmt st(db.get(), "SELECT name, value FROM settings WHERE scope IN ('', ?1) ORDER BY scope");
  st.bind(1, std::string_view(employee));
  while (st.step()) settings[std::string(st.text(0))] = std::string(st.text(1));
  c["settings"] = settings;
  return c;
}

// Checks a run against replays of its own loans: the period is run once, a replay case is built
// from the book for each of its loans, and the rows of both are compared loan by loan. The
// callable takes the arguments and the standard input. A fatal failure in here leaves only this
// function, so the calling test goes on.
void expect_run_matches_replays(
    Cli& t, const std::string& book, const std::string& period,
    const std::function<Outcome(const std::vector<std::string>&, const std::string&)>& tarvo) {
  (void)t;
  // The run has to be dry: a writing run changes last interest dates and interest periods in the
  // loans, and the cases built afterwards would start from other values than the run did.
  const Outcome run = tarvo({"run", book, "--period", period, "--format", "json", "--dry-run"}, "");
  ASSERT_EQ(run.code, 0) << run.err;
  const json out = json::parse(run.out);
  std::map<std::string, json> rows_by_loan;
  for (const json& r : out["rows"]) {
    // The first row of a loan creates a null entry in the map, which push_back turns into an
    // array. A loan without rows gets no entry at all.
    rows_by_loan[r["loan"]].push_back({{"concept", r["concept"]}, {"amount", r["amount"]}});
  }
  auto db = open_book(book, false);
  ASSERT_TRUE(db) << db.failure().message;
  // The loans are picked by the period's payroll type, as the run picks them, and their order
  // fixes which replay result belongs to which key.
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
  // Without loans the comparison below would pass having compared nothing.
  ASSERT_FALSE(keys.empty());
  // The cases go to the replay as one array on standard input, which "-" stands for.
  const Outcome replay = tarvo({"replay", "-"}, cases.dump());
  ASSERT_EQ(replay.code, 0) << replay.err;
  const json results = json::parse(replay.out);
  // Results and keys are matched by index from here on, so a difference in length has to end the
  // comparison.
  ASSERT_EQ(results.size(), keys.size());
  std::size_t total = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // A loan that got nothing is missing from the map, while its replay gives an empty array.
    // Reading the map directly would give null, which does not equal [].
    const json expected = rows_by_loan.count(keys[i]) ? rows_by_loan[keys[i]] : json::array();
    EXPECT_EQ(results[i]["rows"], expected) << keys[i];
    total += results[i]["rows"].size();
  }
  // The loop looks only at the loans in keys. The totals also catch a row that the run posted for
  // some other loan.
  EXPECT_EQ(total, out["rows"].size());
  EXPECT_EQ(out["loans"], keys.size());
}

// The same check runs over a small book and over the demo book. The lambdas pass on the arguments
// and the input only, leaving the other parameters of tarvo at their defaults.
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
  // These are the concept codes that must show up in the printed rows or totals, whatever their
  // order.
  for (const char* c : {"C100", "C101", "C102", "C200", "C201"}) {
    EXPECT_NE(r.out.find(c), std::string::npos) << c;
  }
  EXPECT_NE(r.out.find("12 loans, 22 rows"), std::string::npos) << r.out;
  // The close of the first month posts its loan ledger, so January charges the next
  // installments and nothing warns that the closed month's are charged again.
  EXPECT_NE(r.out.find("ledger: 10 balances lowered, 10 loans moved to their next entry, "
                       "1 settled"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  // The halt is reported on standard error and does not make the demo fail: the exit code above is
  // 0.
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
  // This must be fatal: the path is cut from this line and its parent folder is deleted below, so
  // a line of another shape must not get that far. The prefix is 11 characters long, hence the
  // substr(11).
  ASSERT_EQ(first.rfind("demo book: ", 0), 0u);
  const fs::path made = first.substr(11);
  EXPECT_TRUE(fs::exists(made));
  // The command chose this folder itself, so the test removes it whole, by way of the parent of
  // the book file.
  fs::remove_all(made.parent_path());
}

// The first run changes the loans as well as the results, so equal output from the second shows
// that a rerun does not reckon from the first one's write-backs.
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
  // Rows added by the second run instead of replacing the first one's would make the count twice
  // what the output shows.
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
  // The row must be there before its columns are read, so a missing record ends the test here.
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0), "N");
  EXPECT_EQ(s.text(1), "Tipo de Calculo De Interses N-Normal , D-Dias");
  EXPECT_EQ(s.text(2), "Afanumerica");
  EXPECT_EQ(s.text(3), "N");
}

// The halt comes at L-3, after loans with earlier keys have been called, so this checks that
// nothing those calls produced reaches the file when the run stops.
TEST_F(Cli, StoppedRunLeavesTheBookByteForByte) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  const Outcome r = tarvo({"run", book, "--period", "P1", "--on-halt", "stop"});
  EXPECT_EQ(r.code, 3) << r.err;
  EXPECT_NE(r.err.find("tarvo: halt: Prestamo L-3 empleado E3"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("stopped at the halt of loan \"L-3\""), std::string::npos) << r.err;
  // The comparison is made inside EXPECT_TRUE so that a failure prints a short message and not the
  // bytes of two database files.
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // SQLite keeps a rollback journal beside the file during a write transaction; one left behind
  // would mean that the transaction was not ended.
  EXPECT_FALSE(fs::exists(book + "-journal"));
  // `ask` answered "e" ends the run the same way; "g" goes on.
  const Outcome ask = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "e\n");
  EXPECT_EQ(ask.code, 3) << ask.err;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // "x" is not one of the answers, so the run must ask again and take the "g" that follows.
  const Outcome go = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "x\ng\n");
  EXPECT_EQ(go.code, 0) << go.err;
  // This run does write, which also shows that the comparison used above can tell a changed book
  // from an unchanged one.
  EXPECT_FALSE(slurp(book) == before);
}

TEST_F(Cli, DryRunWritesNothingAndIsDeterministic) {
  const std::string book = small_book();
  // One snapshot serves all six runs below: a write by any of them would still show at the end,
  // unless a later one undid it.
  const std::string before = slurp(book);
  for (const char* f : {"table", "csv", "json"}) {
    const Outcome a = tarvo({"run", book, "--period", "P1", "--format", f, "--dry-run"});
    // The same call is made twice and compared with itself, so anything that varies between runs,
    // such as a time or an unstable order, would show. The check for empty output keeps two blank
    // results from passing as equal.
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
  // Writes to /dev/full fail as if the disk were full. A run that could not print its results must
  // not keep them in the book either, so it exits with 1 and the file stays as it was.
  const Outcome r = tarvo({"run", book, "--period", "P1"}, "", "/dev/full");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot write standard output"), std::string::npos) << r.err;
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // Commands that only print must report the failed write with the same exit code.
  EXPECT_EQ(
      tarvo({"replay", std::string(TARVO_CASES_DIR) + "/period_method.json"}, "", "/dev/full").code,
      1);
  EXPECT_EQ(tarvo({"periods", book}, "", "/dev/full").code, 1);
  // A closed pipe: an error exit, not success. The reading end is closed before tarvo starts,
  // so that every write meets it closed (a reader that closes later races the writes).
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // The reading end was closed before the fork, so the child inherits no copy that would keep the
  // pipe open. The child must end in exec or _exit, since otherwise it would go on running the
  // tests as a second process.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], 1);
    // The child's messages are dropped, so that the expected write error does not mix with the
    // test's own output.
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(TARVO_BIN, TARVO_BIN, "run", book.c_str(), "--period", "P1", "--format", "csv",
            "--on-halt", "continue", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's writing end is closed by now, and the wait collects the child so that it does not
  // stay behind as a zombie.
  int st = 0;
  ASSERT_EQ(::waitpid(pid, &st, 0), pid);
  // Writing to a closed pipe raises SIGPIPE, which kills a process by default. The binary has to
  // come to an exit of its own, and only then does the exit status below mean anything.
  ASSERT_TRUE(WIFEXITED(st)) << "killed by signal " << WTERMSIG(st);
  // The exact code matters: 127 would mean that the binary could not be started at all.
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
  // The three dates fail in different ways: one has the right shape but a month 13, one is no date
  // in any form, and one is written day first. The first two must name the loan and the column,
  // the third the period.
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
      // The block closes the connection before the file is read as bytes and handed to the binary.
      Db db(book, SQLITE_OPEN_READWRITE);
      db.exec(c.sql);
    }
    // The snapshot is taken after the edit, so it holds the bad date, and the run must leave even
    // that as it is.
    const std::string before = slurp(book);
    // Halts are told to continue, so the stop can only come from the date, and the exit code is 2
    // and not the 3 of a stopped halt.
    const Outcome r = tarvo({"run", book, "--period", "P1", "--on-halt", "continue"});
    EXPECT_EQ(r.code, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_TRUE(slurp(book) == before) << c.name << ": the book changed";
    // The book is removed so that the next case starts from a fresh one, without this case's edit.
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
  // In a table without STRICT, SQLite keeps a value that it cannot convert without loss: 'lots'
  // stays a text in a REAL column, and 2.5 stays a real in an INTEGER one. The two strings must
  // outlive the cases, which hold only pointers to their characters.
  const std::string text_in_real = loose + "UPDATE loans SET monto = 'lots' WHERE loan = 'L-1'";
  const std::string real_in_integer = loose + "UPDATE loans SET per_i = 2.5 WHERE loan = 'L-2'";
  // The values are chosen to pass through SQLite but not through the run's checks. 4294967296 is 2
  // to the 32nd, which would become 0 if cut to 32 bits. 9e999 is too large for a double, so
  // SQLite stores infinity. The over-long texts exceed their fields by a known number of bytes, as
  // with the 22 bytes of the long loan key. Figures such as 1.5e308 are finite but far past the
  // accepted bound.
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
    // A dry run must refuse the same values as a writing one, with the same words, so both modes
    // are tried on the same edited book.
    for (const char* mode : {"--dry-run", "--on-halt=continue"}) {
      const Outcome r = tarvo({"run", book, "--period", "P1", mode});
      EXPECT_EQ(r.code, 2) << c.name << " " << mode << ": " << r.err;
      // The message must open the output, right after the book's path, but may go on after the
      // expected text: the cases with a 300-character setting give only its beginning.
      EXPECT_EQ(r.err.rfind("tarvo: " + book + ": " + c.message, 0), 0u)
          << c.name << " " << mode << ": " << r.err;
      // One line end means one line: no second message and no warning goes with the refusal.
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
      EXPECT_TRUE(slurp(book) == before) << c.name << ": the book changed";
    }
    fs::remove(book);
  }
}

TEST_F(Cli, PeriodsListsIdFirst) {
  ::setenv("SOURCE_DATE_EPOCH", "1767225600", 1);  // the time the run records
  // The demo book is built, and its period run, while the variable is set. 1767225600 seconds is
  // 2026-01-01T00:00:00Z, the last_run expected below. It is unset straight after, so that later
  // commands and tests use the real clock.
  const std::string book = demo_book();
  ::unsetenv("SOURCE_DATE_EPOCH");
  const Outcome csv = tarvo({"periods", book, "--format", "csv"});
  ASSERT_EQ(csv.code, 0) << csv.err;
  // The whole output is compared, which fixes the columns, their order and the order of the
  // periods: 2026-01A stands between 2026-01 and 2026-02.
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
  // The table's heading must start with the id column, as the CSV header does.
  const Outcome table = tarvo({"periods", book});
  EXPECT_EQ(table.out.rfind("id ", 0), 0u);
}

}  // namespace
}  // namespace tarvo::app
