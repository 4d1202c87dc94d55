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
  // Counts the cases that were really run, so that the check after the loop can tell a folder of
  // passing cases from a folder with none.
  int n = 0;
  for (const auto& e : fs::directory_iterator(TARVO_CASES_DIR)) {
    const std::string name = e.path().filename().string();
    // An expected output also has the extension .json, so the name is searched as well; without
    // that, x.expected.json would be replayed as a case and x.expected.expected.json looked for.
    if (e.path().extension() != ".json" || name.find(".expected.") != std::string::npos) continue;
    // stem() drops only the last extension: x.json gives x, then x.expected.json beside it.
    const fs::path expected =
        e.path().parent_path() / (e.path().stem().string() + ".expected.json");
    // Stops the test here, because slurp of a file that is not there returns an empty string and
    // the comparison below would then report a misleading difference.
    ASSERT_TRUE(fs::exists(expected)) << expected;
    const Outcome r = tarvo({"replay", e.path().string()});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_EQ(r.out, slurp(expected)) << name;
    // The same case from standard input gives the same bytes.
    const Outcome s = tarvo({"replay", "-"}, slurp(e.path()));
    // Compared with the first run, not with the file, so a failure here alone points at the
    // reading of standard input.
    EXPECT_EQ(s.out, r.out) << name;
    ++n;
  }
  // With no case in the folder the loop body never runs and nothing above could fail; this floor
  // turns that into a failure.
  EXPECT_GE(n, 10);
}

TEST_F(Cli, ReplayOutputIsValidUtf8JsonForAnyBytes) {
  // A 5-byte concept code cut to 4 inside a two-byte character.
  const Outcome r = tarvo(
      {"replay", "-"},
      R"({"msp": {"Prestamo": "P", "Tp_Int": "A"}, "cmp": {"Cpt_Cuota": "\u00e9\u00e9\u00e9\u00e9\u00e9"},)"
      R"("schedule": [{"Prestamo": "P", "Cuota": 3}], "balance": 9})");
  // Must stop on failure: json::parse throws on empty output, which would hide the message on
  // standard error.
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
  // The loan L-9 is not among the three of the small book, so the row is well formed and fails
  // only on its reference.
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
    // Checks the exit code, the single line, the empty standard output and the unchanged book,
    // also for the rows whose command never names this book.
    const Outcome res = expect_refused(r.args, book, r.err, r.in);
    // expect_refused accepts the text anywhere in the line. rfind with position 0 can match only
    // at the start, so this also pins the prefix and the file named after it.
    EXPECT_EQ(res.err.rfind(r.err, 0), 0u) << r.args[0] << "\n  got: " << res.err;
  }
  // Compares with the copy taken before the first row, so the whole table together must leave no
  // trace.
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
    // Written in SQL because import refuses such a key, as the first rows of the table show. It
    // sets up the row that imports L-9: the two keys differ as bytes but are equal once padded
    // with blanks.
    db.exec(
        "INSERT INTO loans (loan, employee, payroll_type, config) VALUES ('L-9 ', 'E9', "
        "'MEN', 'K')");
  }
  // Taken after the insert above, which is thus part of the starting state and not a change the
  // imports are blamed for.
  const std::string before = slurp(book);
  const std::string loans = "loan,employee,payroll_type,config\n";
  struct Row {
    const char* name;
    std::string table, csv;
    // Options added after the file name. The row on the 32-bit range needs --append, as L-2
    // already has entries; its first line takes 2147483647, the largest signed 32-bit number, so
    // the second, with an empty seq, has no number left.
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
    // The message must start with the file and the position, such as keys.csv:2:3: for the third
    // field of the first data row. The row on the 32-bit range expects a line number with no field
    // number.
    EXPECT_EQ(res.err.rfind("tarvo: " + f.string() + ":" + r.err, 0), 0u)
        << r.name << "\n  got: " << res.err;
    EXPECT_EQ(res.out, "") << r.name;
  }
  EXPECT_TRUE(slurp(book) == before) << "the book changed";
  // Said so, rows without seq are numbered after the loan's last entry.
  spit(dir / "more.csv", "loan,capital,cuota\nL-2,7,8\n");
  // The same kind of file, rows without seq for a loan that has entries, was refused in the table
  // above; only --append makes the difference.
  const Outcome more = tarvo({"import", book, "schedule", (dir / "more.csv").string(), "--append"});
  EXPECT_EQ(more.code, 0) << more.err;
  Db db(book, SQLITE_OPEN_READONLY);
  Stmt q(db.get(),
         "SELECT group_concat(seq || ':' || capital, ' ') FROM schedule WHERE loan = 'L-2'");
  q.step();
  // Entries 1 and 2 are those small_book gave L-2, and the new one follows as 3. It also shows
  // that the refused file left nothing behind: had its entry 2147483647 stayed, 3 would not be the
  // next number.
  EXPECT_EQ(q.text(0), "1:100.0 2:100.0 3:7.0");
}

// The file is read a block at a time: rows, CRLF line ends, doubled quotes and multi-byte
// characters that fall across the blocks' edges read as they do anywhere else.
TEST_F(Cli, ImportReadsRowsAcrossBlocks) {
  const std::string book = small_book();
  std::string csv = "scope,name,value\r\n";
  const int n = 30000;
  for (int i = 0; i < n; ++i) {
    // Each row holds an empty scope, a name unique by its number, and a quoted value of a two-byte
    // character, a doubled quote and 0 to 6 letters x. The changing length shifts each row against
    // the block edges, so that different parts of a row can fall on them. Row 8 reads ,N8,"é""x"
    // and must be stored as é"x. The whole file is about 559,000 bytes.
    csv += ",N" + std::to_string(i) + ",\"\xC3\xA9\"\"" +
           std::string(static_cast<std::size_t>(i % 7), 'x') + "\"\r\n";
  }
  spit(dir / "many.csv", csv);
  const Outcome r = tarvo({"import", book, "settings", (dir / "many.csv").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  Db db(book, SQLITE_OPEN_READONLY);
  // SQL builds the expected value again from the number in the name: for N8, 8 % 7 is 1, so one x
  // after the quote. A row that is lost or altered lowers the count, so a single number checks all
  // of them. No setting of small_book has a name starting with N.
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
    // Read again for each row, since the rows that succeed insert and delete a loan and may leave
    // the file with other bytes.
    const std::string before = slurp(book);
    const Outcome res = tarvo(args);
    // The prefix of the expected result decides whether the import must succeed or be refused.
    if (r.result.rfind("employee=", 0) == 0) {
      EXPECT_EQ(res.code, 0) << r.name << ": " << res.err;
      Db db(book, SQLITE_OPEN_READWRITE);
      Stmt q(db.get(), "SELECT employee FROM loans WHERE loan = 'L-5'");
      // Stops the test when the loan is not there, as there would be no row to read the name from.
      ASSERT_TRUE(q.step()) << r.name;
      EXPECT_EQ("employee=" + std::string(q.text(0)), r.result) << r.name;
      // Every successful row imports the same key L-5; left in place, it would make the next one
      // fail as a key already in the book.
      db.exec("DELETE FROM loans WHERE loan = 'L-5'");
    } else {
      EXPECT_EQ(res.code, 2) << r.name << ": " << res.err;
      // Results that give a position need a colon after the file name, as in FILE:2:2:. The
      // unknown encoding concerns no position, and its text already begins with the colon.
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
  // 1 << 20 is 1048576 bytes, the number the messages must give.
  const std::string big(1 << 20, 'A');
  // The two-byte character at the end makes this 1048578 bytes but only 1048577 characters, so the
  // expected message shows that the length is counted in bytes.
  const std::string big_text = std::string(1 << 20, 'A') + "\xC3\xA9";  // ends in a character
  const std::string n = std::to_string(big.size()) + " bytes)";
  struct Row {
    const char* name;
    std::string table;  // empty: replay the file
    std::string file;
    // Starts with the closing quote and the ellipsis. For the JSON that does not parse, the length
    // expected is one more than the run of letters, 1048577, since the quoted piece includes the
    // quote that opens the unfinished string.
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
    // A bound well above the paths and wording but far below the megabyte of the value. The
    // failure text is cut to 400 bytes too, or a failing test would itself print the whole value.
    EXPECT_LT(res.err.size(), 400u) << r.name << ": " << res.err.substr(0, 400);
    // The letters in front of the ending show that the start of the value itself is quoted,
    // directly up to the closing quote.
    EXPECT_NE(res.err.find("AAAA" + r.end), std::string::npos)
        << r.name << ": " << res.err.substr(0, 400);
    EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << r.name;
  }
}

}  // namespace
}  // namespace tarvo::app
