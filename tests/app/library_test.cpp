// The library functions behind `tarvo replay` and `tarvo import`, called in process.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/book/book.h"
#include "app/book/csv_import.h"
#include "app/replay/replay.h"
#include "app/run/stored_value.h"
#include "app/show/output.h"
#include "app/show/printable.h"
#include "app/show/quote_value.h"

namespace tarvo::app {
namespace {

// Drives the library calls in process: JSON cases are parsed, CSV text is imported into an
// in-memory SQLite book, stored values are loaded into a record, and texts are quoted or escaped
// for output. Parsing and importing hand back a Result that holds either the value or a failure
// with a message, while loading a stored value throws BadValue. Refusals are checked by their
// wording, some as the whole message and some as its beginning. Most tests walk a table of rows
// and print the row when a check fails. The import tests share one fixture whose database must
// have its schema and its parent rows before any loan can go in.
TEST(ParseCases, OneObjectAndArray) {
  Result<ParsedCases> one = parse_cases(R"({"name": "a", "msp": {"Per_I": -5}})");
  ASSERT_TRUE(one) << one.failure().message;
  EXPECT_FALSE(one->array);
  // Has to stop the test here, since the next line indexes the first case and would read past an
  // empty vector.
  ASSERT_EQ(one->cases.size(), 1u);
  EXPECT_EQ(*one->cases[0].name, "a");
  // An empty object is a valid case, and a balance may mix numbers with the text "nan", because
  // JSON has no literal for that value.
  Result<ParsedCases> two = parse_cases(R"([{}, {"balance": [1, "nan", 3]}])");
  ASSERT_TRUE(two) << two.failure().message;
  EXPECT_TRUE(two->array);
  ASSERT_EQ(two->cases.size(), 2u);
  EXPECT_EQ(two->cases[1].balance.size(), 3u);
}

// Each message starts with where the fault lies. A lone object is "case", an element of an array
// is counted from one ("case 2" for the second), but entries of a schedule inside a case are
// counted from zero, as in schedule[0].
TEST(ParseCases, ErrorsNameWhatAndWhere) {
  struct Row {
    const char* json;
    const char* error;
  } rows[] = {
      {"{", "JSON does not parse: parse error at line 1, column 2"},
      {R"({"mps": {}})", "case: unknown key \"mps\""},
      {R"([{}, {"msp": {"Prestamo": 5}}])", "case 2: msp.Prestamo: must be a text, not number"},
      {R"({"msp": {"Per_I": 2147483648}})", "case: msp.Per_I: out of the signed 32-bit range"},
      {R"({"msp": {"Per_I": 1.5}})", "case: msp.Per_I: must be an integer, not number"},
      {R"({"msp": {"Monto": "lots"}})", "case: msp.Monto: a real must be a number"},
      {R"({"cpr": {"F_Fin": "2026-13-01"}})",
       "case: cpr.F_Fin: date \"2026-13-01\" does not parse"},
      {R"({"cpr": {"F_Fin": [1, 2]}})", "case: cpr.F_Fin: a raw date must be [day, month, year]"},
      {R"({"cpr": {"F_Fin": [1, 256, 2000]}})", "case: cpr.F_Fin: raw date month must be"},
      {R"({"schedule": [{"Loan": "x"}]})", "case: schedule[0]: unknown key \"Loan\""},
      {R"({"settings": {"MSPDEBUGINT": 1}})", "case: settings.MSPDEBUGINT: a setting's value"},
      {R"(5)", "case: a case must be an object, not number"},
  };
  // The first ASSERT keeps failure() from being asked of a parse that succeeded.
  for (const Row& r : rows) {
    const Result<ParsedCases> p = parse_cases(r.json);
    ASSERT_FALSE(p) << r.json;
    EXPECT_EQ(p.failure().code, Exit::bad_input) << r.json;
    // rfind with position 0 can match only at the very start, so a result of 0 means the message
    // begins with the expected text. That lets a row stop early, as "raw date month must be" does,
    // without fixing the rest of the wording.
    EXPECT_EQ(p.failure().message.rfind(r.error, 0), 0u)
        << r.json << " gave " << p.failure().message;
  }
}

// Too long a text in a JSON case is shortened without a failure: seven letters go in and "ABCD"
// comes out. The CSV importer differs, as it refuses "AB" for the one-byte tp_int.
TEST(ParseCases, TextsAreCutToTheField) {
  const Result<ParsedCases> p = parse_cases(R"({"cmp": {"Cpt_Int": "ABCDEFG"}})");
  ASSERT_TRUE(p) << p.failure().message;
  const host::ConstRecordView cmp(p->cases[0].cmp);
  EXPECT_EQ(cmp.get(host::cmp::Cpt_Int), "ABCD");
}

// GoogleTest builds a new fixture object for each test, and each ":memory:" connection has a
// database of its own, so no rows pass from one test to the next.
class ImportTest : public ::testing::Test {
 protected:
  // Order matters: the tables must exist before the imports, and the two parent rows before any
  // loan that names them. A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    db = Db(":memory:", SQLITE_OPEN_READWRITE);
    init_schema(db);
    // MEN and STD are the ids the loans below refer to. A loan with another payroll type, such as
    // QUI, is refused for want of a parent row.
    ASSERT_TRUE(
        import_csv(db, "payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30\n", "t.csv"));
    ASSERT_TRUE(
        import_csv(db, "concept_configs", "id,cpt_cuota,cpt_int\nSTD,C100,C101\n", "c.csv"));
  }
  // The table name is joined into the SQL because SQLite cannot bind an identifier, so pass only
  // literals. A count without GROUP BY gives exactly one row even for an empty table, which is why
  // the step is not checked.
  std::int64_t count(const char* table) {
    Stmt q(db.get(), std::string("SELECT count(*) FROM ") + table);
    q.step();
    return q.integer(0);
  }
  Db db;
};

TEST_F(ImportTest, ImportsEveryRow) {
  // One text gathers the variations a file may bring: a UTF-8 byte-order mark before the first
  // column name, CRLF line ends, a comma inside quotes, an empty date and a real with an exponent.
  // Were the mark taken as part of the header, the first column would not be known as loan.
  const Result<std::size_t> r =
      import_csv(db, "loans",
                 "\xEF\xBB\xBFloan,employee,payroll_type,config,f_ini_int,monto\r\n"
                 "PR-1,E-1,MEN,STD,2026-01-01,100\r\n\"PR-2\",\"E,2\",MEN,STD,,2.5e3\r\n",
                 "loans.csv");
  ASSERT_TRUE(r) << r.failure().message;
  EXPECT_EQ(*r, 2u);
  // Asking for IS NULL tells an empty cell stored as NULL apart from one stored as an empty text,
  // which reading the column as text might not show.
  Stmt q(db.get(), "SELECT employee, f_ini_int IS NULL, monto FROM loans WHERE loan = 'PR-2'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.text(0), "E,2");
  EXPECT_EQ(q.integer(1), 1);
  EXPECT_EQ(q.real(2), 2500.0);
  // Schedule entries without seq are numbered in file order after the loan's last entry.
  ASSERT_TRUE(import_csv(db, "schedule", "loan,capital,cuota\nPR-1,1,2\nPR-1,3,4\n", "s.csv"));
  // A second file for the same loan: refused unless it says to append, since importing the
  // same file twice would otherwise double the schedule.
  const Result<std::size_t> twice =
      import_csv(db, "schedule", "loan,capital,cuota\nPR-1,5,6\n", "s2.csv");
  ASSERT_FALSE(twice);
  EXPECT_EQ(
      twice.failure().message.rfind("s2.csv:2:1: loan \"PR-1\" already has schedule entries", 0),
      0u)
      << twice.failure().message;
  // With append set, numbering goes on from the book: PR-1 already has entries 1 and 2, so the new
  // one becomes 3.
  ImportOptions append;
  append.append = true;
  ASSERT_TRUE(import_csv(db, "schedule", "loan,capital,cuota\nPR-1,5,6\n", "s2.csv", append));
  // Joins the sequence numbers and capitals into one text, so a single comparison covers numbering
  // and values. Capital is stored as a real, hence 1.0 for the 1 in the file.
  Stmt s(db.get(), "SELECT group_concat(seq || ':' || capital, ' ') FROM schedule");
  s.step();
  EXPECT_EQ(s.text(0), "1:1.0 2:3.0 3:5.0");
}

TEST_F(ImportTest, OneBadRowRejectsTheFile) {
  const char* head = "loan,employee,payroll_type,config,f_ini_int,monto,per_i,tp_int\n";
  const char* good = "PR-1,E-1,MEN,STD,2026-01-01,100,30,A\n";
  using namespace std::string_literals;
  struct Row {
    // A std::string, not a char pointer, because one row holds a NUL byte that would end a C
    // string early. In that row the s suffix keeps the full length, and the octal escape takes
    // three digits at most, so \0002 is a NUL followed by the character 2.
    std::string bad;
    const char* error;
  } rows[] = {
      {"PR-2,E-2,MEN,STD,2026-02-30,100,30,A\n", "loans.csv:3:5: f_ini_int: not a date"},
      {"PR-2,E-2,MEN,STD,,1e,30,A\n", "loans.csv:3:6: monto: not a finite real: \"1e\""},
      {"PR-2,E-2,MEN,STD,,inf,30,A\n", "loans.csv:3:6: monto: not a finite real"},
      {"PR-2,E-2,MEN,STD,,1.5e308,30,A\n",
       "loans.csv:3:6: monto: 1.5e+308 is outside -1e+15 to 1e+15"},
      {"PR-2,E-2,MEN,STD,,-1000000000000000.5,30,A\n",
       "loans.csv:3:6: monto: -1000000000000000.5 is outside -1e+15 to 1e+15"},
      {"PR-2,E-2,MEN,STD,,1,3000000000,A\n", "loans.csv:3:7: per_i: integer 3000000000 is outside"},
      {"PR-2,E-2,MEN,STD,,1,x,A\n", "loans.csv:3:7: per_i: not an integer"},
      {"PR-2,E-2,MEN,STD,,1,1,AB\n", "loans.csv:3:8: tp_int: text \"AB\" is 2 bytes long"},
      {"PR-2,E-2,QUI,STD,,1,1,A\n",
       "loans.csv:3:3: payroll_type: no payroll_types row with id \"QUI\""},
      {"PR-1,E-2,MEN,STD,,1,1,A\n",
       "loans.csv:3:1: key already in the book or earlier in the file"},
      {"PR-2,E-2,MEN,STD,,1,1\n", "loans.csv:3: expected 8 fields, found 7"},
      {",E-2,MEN,STD,,1,1,A\n", "loans.csv:3:1: loan: empty, but a value is required"},
      {"PR-2,E-2,MEN,STD,,1,1,\"A\n", "loans.csv:3:8: quoted field is not closed"},
      {"PR-2,E-2,MEN,STD,,1,1,A\"\n", "loans.csv:3:8: quote inside an unquoted field"},
      {"PR-2,E-2,MEN,STD,,1,1,\"A\"x\n", "loans.csv:3:8: text after the closing quote"},
      {"PR-2,E-\0002,MEN,STD,,1,1,A\n"s, "loans.csv:3:2: employee: text holds a NUL byte"},
  };
  for (const Row& r : rows) {
    const std::string text = std::string(head) + good + r.bad;
    const Result<std::size_t> res = import_csv(db, "loans", text, "loans.csv");
    ASSERT_FALSE(res) << r.bad;
    EXPECT_EQ(res.failure().code, Exit::bad_input) << r.bad;
    EXPECT_EQ(res.failure().message.rfind(r.error, 0), 0u) << "got: " << res.failure().message;
    // The good row before the bad one must be gone too: a file goes in whole or not at all.
    EXPECT_EQ(count("loans"), 0) << r.bad;
  }
}

TEST_F(ImportTest, HeaderProblems) {
  // Gives the failure's message, or "(imported)" when the import went through, so an unexpected
  // success shows up as a plain mismatch of texts.
  const auto error = [&](const char* table, const char* text) {
    const Result<std::size_t> r = import_csv(db, table, text, "x.csv");
    return r ? std::string("(imported)") : r.failure().message;
  };
  EXPECT_EQ(error("loans", ""), "x.csv:1: no header row");
  // No cell can be pointed at for a column that is absent, so this message has a line but no field
  // number.
  EXPECT_EQ(error("loans", "loan,employee,payroll_type\n"),
            "x.csv:1: missing required column \"config\"");
  // This header lacks required columns as well, yet the repeated name is what gets reported, so
  // names are checked before completeness.
  EXPECT_EQ(error("loans", "loan,loan\n").rfind("x.csv:1:2: column \"loan\" named twice", 0), 0u);
  EXPECT_EQ(error("loans", "loan,colour\n")
                .rfind("x.csv:1:2: unknown column \"colour\" of table loans", 0),
            0u);
  // The table is judged before the header: x would be an unknown column, but the message is about
  // the table and carries no file position.
  EXPECT_EQ(error("results", "x\n").rfind("unknown table \"results\"", 0), 0u);
}

TEST_F(ImportTest, PeriodsMustNotEndBeforeTheyStart) {
  // Both days are in the row, so the check needs nothing from the book. The fault is put on
  // last_day, the fourth field.
  const Result<std::size_t> r = import_csv(
      db, "periods", "id,payroll_type,first_day,last_day\nP,MEN,2026-01-31,2026-01-01\n", "p.csv");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.failure().message, "p.csv:2:4: last_day: is before first_day");
  // An update that names one of the two is held to the other as the book has it.
  ASSERT_TRUE(import_csv(
      db, "periods", "id,payroll_type,first_day,last_day\nP,MEN,2026-01-01,2026-01-31\n", "p.csv"));
  // In update mode a row names the key and just the columns to change, so a header without
  // payroll_type is accepted.
  ImportOptions update;
  update.mode = ImportMode::update;
  // The order of the rows matters, since each update works on what the earlier ones left. The
  // first two move the period to 2026-01-02 through 2026-01-30, and the third then expects
  // 2026-01-30 in its message, not the 31st first imported.
  struct Case {
    const char* name;
    const char* csv;
    const char* error;  // empty: imported
  } cases[] = {
      {"first day within", "id,first_day\nP,2026-01-02\n", ""},
      {"last day within", "id,last_day\nP,2026-01-30\n", ""},
      {"first day after the last", "id,first_day\nP,2026-02-01\n",
       "p.csv:2:2: first_day: is after last_day 2026-01-30 in the book"},
      {"last day before the first", "id,last_day\nP,2025-12-31\n",
       "p.csv:2:2: last_day: is before first_day"},
  };
  for (const Case& c : cases) {
    const Result<std::size_t> u = import_csv(db, "periods", c.csv, "p.csv", update);
    // A success is turned into an empty text, so one comparison serves both outcomes.
    EXPECT_EQ(u ? std::string() : u.failure().message, c.error) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::app

namespace tarvo::app {
namespace {

// A long value is quoted by its first 60 characters, never cut inside one.
// What the run loads is held to its column's rules whatever SQLite stored: the storage
// classes that a table made without STRICT lets through are refused too.
TEST(StoredValueTest, RefusesWhatTheImporterWouldNot) {
  using tables::kLoans;
  // Columns are looked up by name in the loans table's own description, so the cases are held to
  // the real limits: a real, a 32-bit integer, a one-byte text and a date that may be NULL.
  const Column& monto = kLoans[column_index(kLoans, "monto")];
  const Column& per_i = kLoans[column_index(kLoans, "per_i")];
  const Column& tp_int = kLoans[column_index(kLoans, "tp_int")];
  const Column& f_ini = kLoans[column_index(kLoans, "f_ini_int")];
  struct Case {
    const char* name;
    // Placed straight into a SELECT, so SQLite itself picks the storage class: x'00ff' becomes a
    // blob, 9e999 overflows to infinity, and char(0) is a text made of one NUL.
    const char* value;  // an SQL expression
    const Column& column;
    const char* error;  // empty: loads
  };
  const Case cases[] = {
      {"real", "12.5", monto, ""},
      {"integer as a real", "12", monto, ""},
      {"text as a real", "'12,5'", monto, "loan \"L\": monto \"12,5\" is a text, not a real"},
      {"blob as a real", "x'00ff'", monto, "loan \"L\": monto (2 bytes) is a blob, not a real"},
      {"NULL as a real", "NULL", monto, "loan \"L\": monto NULL is NULL, not a real"},
      {"infinite real", "9e999", monto, "loan \"L\": monto inf is not a finite real"},
      {"real at the bound", "-1e15", monto, ""},
      {"real past the bound", "1.5e308", monto,
       "loan \"L\": monto 1.5e+308 is outside -1e+15 to 1e+15"},
      {"integer", "-30", per_i, ""},
      {"real as an integer", "2.5", per_i, "loan \"L\": per_i 2.5 is a real, not an integer"},
      {"integer past 32 bits", "2147483648", per_i,
       "loan \"L\": per_i 2147483648 is outside -2147483648 to 2147483647"},
      {"text", "'A'", tp_int, ""},
      {"text too long", "'AV'", tp_int,
       "loan \"L\": tp_int \"AV\" is 2 bytes long, more than the field's 1"},
      {"number as a text", "1", tp_int, "loan \"L\": tp_int 1 is an integer, not a text"},
      {"NUL in a text", "char(0)", tp_int, "loan \"L\": tp_int \"\\x00\" holds a NUL byte"},
      {"date", "'2026-01-31'", f_ini, ""},
      {"no date", "NULL", f_ini, ""},
      {"date that is no day", "'2026-02-30'", f_ini,
       "loan \"L\": f_ini_int \"2026-02-30\" is not a date"},
      {"number as a date", "20260131", f_ini,
       "loan \"L\": f_ini_int 20260131 is an integer, not a date"},
  };
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  // One record buffer serves all the cases. Its contents are not compared, only whether the load
  // was refused and with which words.
  std::array<std::uint8_t, host::msp::kSize> msp{};
  for (const Case& c : cases) {
    // Needs no schema, because the SELECT reads from no table. It must be stepped onto its row
    // before the value can be read.
    Stmt q(db.get(), std::string("SELECT ") + c.value);
    ASSERT_TRUE(q.step()) << c.name;
    std::string error;
    try {
      // Reads column 0 of the current row under the rules of c.column; "L" is the loan that the
      // messages name. A refusal arrives as BadValue, so the error stays empty when the load
      // succeeds.
      StoredValue{q, 0, c.column, {}, "L"}.load_into(host::RecordView(msp));
    } catch (const BadValue& b) {
      error = b.what;
    }
    EXPECT_EQ(error, c.error) << c.name;
    // Read as a STRICT table's value, of which only the storage class is taken on trust: what
    // its type lets through is refused all the same.
    if (std::string_view(c.error).find(", not a") != std::string_view::npos) continue;
    // The second pass leaves out rows refused for their storage class, such as "2.5 is a real, not
    // an integer". Range, length, NUL and date faults remain, and so does "is not a finite real",
    // which lacks the comma searched for.
    std::string strict_error;
    try {
      StoredValue v{q, 0, c.column, {}, "L"};
      v.strict = true;
      v.load_into(host::RecordView(msp));
    } catch (const BadValue& b) {
      strict_error = b.what;
    }
    EXPECT_EQ(strict_error, c.error) << c.name << ", strict";
  }
}

// The limit of 60 counts characters, while the size in brackets counts the bytes of the whole
// value: 61 letters of two bytes give "(122 bytes)".
TEST(QuoteValueTest, ShortWholeLongCut) {
  // A two-byte letter exposes a cut made by bytes. After 59 x's it fills bytes 60 and 61, so
  // cutting at byte 60 would split it; the expected text keeps it whole and drops only the y.
  const std::string e = "\xC3\xA9";  // é, two bytes
  std::string sixty_e;
  for (int i = 0; i < 60; ++i) sixty_e += e;
  struct Case {
    const char* name;
    std::string value, expected;
  } cases[] = {
      {"short", "PR-1", "\"PR-1\""},
      {"exactly 60", std::string(60, 'x'), "\"" + std::string(60, 'x') + "\""},
      {"61", std::string(61, 'x'), "\"" + std::string(60, 'x') + "\"\u2026 (61 bytes)"},
      {"two-byte characters", sixty_e + e,
       quote_text(sixty_e) + "\u2026 (" + std::to_string(122) + " bytes)"},
      {"cut after a one-byte character", std::string(59, 'x') + e + "y",
       quote_text(std::string(59, 'x') + e) + "\u2026 (62 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_value(c.value), c.expected) << c.name;
}

// What a terminal would act on, or would show as nothing, is shown as an escape; every other
// character, accented letters included, stays as it is.
TEST(PrintableTest, EscapesWhatATerminalActsOn) {
  struct Case {
    const char* name;
    // A std::string with an explicit length, since the NUL row would otherwise end at its second
    // byte.
    std::string text;
    const char* shown;
  };
  const Case cases[] = {
      {"plain text", "PR-0001 E-01", "PR-0001 E-01"},
      {"accented letters", "Jos\xc3\xa9 Mu\xc3\xb1oz", "Jos\xc3\xa9 Mu\xc3\xb1oz"},
      {"clear screen", "L-1\x1b[2J", "L-1\\x1b[2J"},
      {"window title", "\x1b]0;pwned\x07", "\\x1b]0;pwned\\x07"},
      {"newline and tab", "a\nb\tc\r", "a\\x0ab\\x09c\\x0d"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 control as UTF-8",
       "a\xc2\x9b"
       "2J",
       "a\\u009b2J"},
      {"C1 control as a raw byte",
       "a\x9b"
       "2J",
       "a\\x9b2J"},
      {"right-to-left override",
       "PR-1\xe2\x80\xae"
       "21",
       "PR-1\\u202e21"},
      {"bidi isolate", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      {"zero-width space",
       "PR-\xe2\x80\x8b"
       "1",
       "PR-\\u200b1"},
      {"byte-order mark", "\xef\xbb\xbfid", "\\ufeffid"},
      {"line separator",
       "a\xe2\x80\xa8"
       "b",
       "a\\u2028b"},
      {"Latin-1 byte", "Jos\xe9", "Jos\\xe9"},
      {"cut sequence", "ab\xe2\x80", "ab\\xe2\\x80"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"UTF-16 surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"emoji", "\xf0\x9f\x92\xb0", "\xf0\x9f\x92\xb0"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.text), c.shown) << c.name;
}

// A text cell that a spreadsheet would open as a formula is marked as text and quoted; reading
// the mark back off gives the text again, whatever it was.
TEST(CsvFieldTest, FormulasAreWrittenAsTextAndReadBack) {
  struct Case {
    const char* text;
    const char* cell;
  };
  // The mark is a leading apostrophe, and just the start of the text decides: "=1+2" gets one,
  // "a=b" does not. A text that already begins with an apostrophe and then a formula sign gets a
  // second, or taking one off would lose its own. "'quoted'" cannot be mistaken for a marked
  // formula and stays as it is.
  const Case cases[] = {
      {"PR-0001", "PR-0001"},
      {"=1+2", "\"'=1+2\""},
      {"+C1", "\"'+C1\""},
      {"-5", "\"'-5\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tx", "\"'\tx\""},
      {"\rx", "\"'\rx\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"'=1+2", "\"''=1+2\""},
      {"'quoted'", "'quoted'"},
      {"'", "'"},
      {"a,b", "\"a,b\""},
      {"a=b", "a=b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    const std::string cell = csv_field(c.text);
    EXPECT_EQ(cell, c.cell) << c.text;
    // The cell's text, its RFC 4180 quotes taken off, reads back as the text.
    std::string unquoted = cell;
    // Undoes the quoting as a CSV reader would: the outer pair goes first, then each doubled quote
    // becomes one.
    if (!unquoted.empty() && unquoted.front() == '"') {
      unquoted = unquoted.substr(1, unquoted.size() - 2);
      // The search goes on one past the quote that was kept. Four quotes in a row thus become two;
      // starting again at the same place would pair the kept quote with the next and leave one.
      for (std::size_t i = unquoted.find("\"\""); i != std::string::npos;
           i = unquoted.find("\"\"", i + 1)) {
        unquoted.erase(i, 1);
      }
    }
    // The mark is taken off after the quotes, the reverse of the order in which they were put on.
    EXPECT_EQ(csv_unguard(unquoted), c.text) << c.text;
  }
}

}  // namespace
}  // namespace tarvo::app
