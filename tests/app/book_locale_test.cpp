// The office's locale kept by the book: `init --locale` sets the decimal mark, the thousands
// separator, the CSV delimiter, the encoding and the date order, and `import` reads files of
// that shape with no flag, to the same values as the plain files give; `export` writes them so
// that they import back as the same values.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/book/sqlite_db.h"
#include "tests/app/cli_fixture.h"

namespace tarvo::app {
namespace {

using namespace cli_fixture;

// Every row of the loan tables, each value quoted as SQLite writes it.
std::string rows_of(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string out;
  for (const char* t :
       {"payroll_types", "concept_configs", "periods", "loans", "schedule", "balances"}) {
    Stmt q(db.get(), std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
    out += std::string(t) + ":\n";
    while (q.step()) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        if (c) out += ',';
        if (q.is_null(c)) {
          out += "NULL";
        } else {
          out += std::string(q.text(c));
        }
      }
      out += '\n';
    }
  }
  return out;
}

using Files = std::vector<std::pair<std::string, std::string>>;

// The same book twice: as plain CSV, and as a German office's spreadsheet writes it (semicolons,
// decimal commas, thousands points, day.month.year, Latin-1).
const Files kPlain = {
    {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30.5\n"},
    {"concept_configs", "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0.25,C3,0\n"},
    {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
    {"loans",
     "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int\n"
     "L-1,Jos\u00e9 M\u00fcller,MEN,K,2025-01-01,12000.5,1234.25,A,12.75\n"
     "L-2,E2,MEN,K,2025-11-15,1234567.89,100,V,12\n"},
    {"schedule", "loan,capital,cuota\nL-1,1000,1200.5\nL-2,100,200\n"},
    {"balances", "loan,concept,balance\nL-1,C1,900.125\nL-2,C1,1900\n"},
};
const Files kGerman = {
    {"payroll_types", "id;divisor;factor;max_dias\nMEN;1;1;30,5\n"},
    {"concept_configs", "id;cpt_cuota;cpt_int;desc_saldo;cpt_adic;monto_min\nK;C1;C2;0,25;C3;0\n"},
    {"periods", "id;payroll_type;first_day;last_day\nP1;MEN;01.01.2026;31.01.2026\n"},
    {"loans",
     "loan;employee;payroll_type;config;f_ini_int;monto;amortizado;tp_int;tasa_int\n"
     "L-1;Jos\xe9 M\xfcller;MEN;K;01.01.2025;12.000,50;1.234,25;A;12,75\n"
     "L-2;E2;MEN;K;15.11.2025;1.234.567,89;100;V;12\n"},
    {"schedule", "loan;capital;cuota\nL-1;1.000;1.200,50\nL-2;100;200\n"},
    {"balances", "loan;concept;balance\nL-1;C1;900,125\nL-2;C1;1.900\n"},
};

// The inputs of a book, each value as it is held: its type, and a real by its bits, so that
// two books compare equal only when every value is the same binary64.
std::string held_rows(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string out;
  for (const char* t : {"payroll_types", "concept_configs", "periods", "loans", "schedule",
                        "balances", "settings", "employees", "concepts"}) {
    Stmt q(db.get(), std::string("SELECT * FROM ") + t + " ORDER BY 1, 2");
    out += std::string(t) + ":\n";
    while (q.step()) {
      for (int c = 0; c < sqlite3_column_count(q.get()); ++c) {
        out += c ? "," : "";
        switch (sqlite3_column_type(q.get(), c)) {
          case SQLITE_NULL:
            out += "NULL";
            break;
          case SQLITE_FLOAT: {
            const double v = q.real(c);
            std::uint64_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            out += "real:" + std::to_string(bits);
            break;
          }
          case SQLITE_INTEGER:
            out += "int:" + std::to_string(q.integer(c));
            break;
          default:
            out += "text:" + std::string(q.text(c));
        }
      }
      out += '\n';
    }
  }
  return out;
}

// A book made from files as the office writes them: created with init_flags, then each file
// imported with no flag.
class LocaleBook : public Cli {
 protected:
  std::string build_book(const std::string& name, const Files& files,
                         const std::vector<std::string>& init_flags) {
    const std::string book = (dir / name).string();
    std::vector<std::string> init = {"init", book};
    init.insert(init.end(), init_flags.begin(), init_flags.end());
    EXPECT_EQ(tarvo(init).code, 0);
    for (const auto& [table, csv] : files) {
      spit(dir / (table + ".csv"), csv);
      const Outcome r = tarvo({"import", book, table, (dir / (table + ".csv")).string()});
      EXPECT_EQ(r.code, 0) << name << " " << table << ": " << r.err;
    }
    return book;
  }
};

TEST_F(Cli, ABookInTheOfficesLocaleImportsItsFilesWithNoFlag) {
  const auto build = [&](const std::string& name, const Files& files,
                         const std::vector<std::string>& init_flags) {
    const std::string book = (dir / name).string();
    std::vector<std::string> init = {"init", book};
    init.insert(init.end(), init_flags.begin(), init_flags.end());
    EXPECT_EQ(tarvo(init).code, 0);
    for (const auto& [table, csv] : files) {
      spit(dir / (table + ".csv"), csv);
      const Outcome r = tarvo({"import", book, table, (dir / (table + ".csv")).string()});
      EXPECT_EQ(r.code, 0) << name << " " << table << ": " << r.err;
    }
    return book;
  };
  const std::string plain = build("plain.db", kPlain, {});
  const std::string german = build("german.db", kGerman, {"--locale", "de"});
  EXPECT_EQ(rows_of(german), rows_of(plain));
}

// A book of a German office, exported table by table and imported into a new book of the same
// locale, is the same book: every real the same binary64 (900.125, which thousands points would
// make 900125; 12000; 1234.5678901234567, of 17 digits), every text the same (Latin-1 names).
TEST_F(LocaleBook, ABookInACommaLocaleExportsWhatImportsBackTheSame) {
  Files files = kGerman;
  files.push_back({"balances", "loan;concept;balance\nL-2;C2;1.234,5678901234567\n"});
  files.push_back({"employees", "employee;name\nE2;Zo\xeb \xc5ngstr\xf6m\n"});
  files.push_back({"concepts", "code;description\nC1;\"Cuota pr\xe9stamo; 12.000,00\"\n"});
  const std::string from = build_book("from.db", files, {"--locale", "de"});
  const std::string to = (dir / "to.db").string();
  ASSERT_EQ(tarvo({"init", to, "--locale", "de"}).code, 0);
  for (const char* t : {"payroll_types", "concept_configs", "periods", "loans", "schedule",
                        "balances", "settings", "employees", "concepts"}) {
    SCOPED_TRACE(t);
    const fs::path csv = dir / (std::string(t) + "-exported.csv");
    ASSERT_EQ(tarvo({"export", from, t, "--output", csv.string()}).code, 0);
    std::vector<std::string> import = {"import", to, t, csv.string()};
    // The new book has its locale's settings already: the file's rows set them again.
    if (std::string(t) == "settings") import.push_back("--update");
    const Outcome r = tarvo(import);
    EXPECT_EQ(r.code, 0) << r.err << slurp(csv);
  }
  EXPECT_EQ(held_rows(to), held_rows(from));
  const std::string balances = slurp(dir / "balances-exported.csv");
  EXPECT_NE(balances.find("L-1;C1;900,125\n"), std::string::npos) << balances;
  EXPECT_NE(slurp(dir / "employees-exported.csv").find("Zo\xeb \xc5ngstr\xf6m"), std::string::npos);
}

// A text the book's encoding cannot hold refuses the export, naming its row, and leaves no
// file; --encoding utf-8 writes it.
TEST_F(LocaleBook, AnExportRefusesATextItsEncodingCannotHold) {
  const std::string book = (dir / "b.db").string();
  ASSERT_EQ(tarvo({"init", book, "--locale", "de"}).code, 0);
  spit(dir / "e.csv", "employee;name\nE1;Ana\nE2;\u0141ukasz\n");
  ASSERT_EQ(
      tarvo({"import", book, "employees", (dir / "e.csv").string(), "--encoding", "utf-8"}).code,
      0);
  const fs::path csv = dir / "employees-exported.csv";
  const Outcome r = tarvo({"export", book, "employees", "--output", csv.string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("export \"employees\": row 2: a character that cp1252 cannot hold"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(csv));
  ASSERT_EQ(
      tarvo({"export", book, "employees", "--output", csv.string(), "--encoding", "utf-8"}).code,
      0);
  EXPECT_EQ(slurp(csv), "employee;name\nE1;Ana\nE2;\u0141ukasz\n");
}

// The CSV a person opens in the office's spreadsheet is written in the book's locale; the CSV
// of run and results, which scripts read, stays a comma and a point unless --locale-csv asks.
TEST_F(Cli, TheCsvForAPersonIsInTheBooksLocale) {
  const std::string book = demo_book();
  for (const char* setting :
       {"tarvo.decimal_mark=comma", "tarvo.csv_delimiter=semicolon", "tarvo.encoding=cp1252"}) {
    const std::string s = setting;
    const std::size_t eq = s.find('=');
    ASSERT_EQ(tarvo({"set", book, s.substr(0, eq), s.substr(eq + 1)}).code, 0);
  }
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after the command's name and the book
    const char* line;               // a line of what it writes
  };
  const Case cases[] = {
      {"summary",
       {"summary", "--format", "csv"},
       "2025-12;MEN;2025-12-01;2025-12-31;closed;10;7952,5;8;617;6;21,45;24;8590,95\n"},
      {"statement",
       {"statement", "--loan", "PR-0001", "--format", "csv"},
       "E-01;PR-0001;2025-12;2025-12-01;2025-12-31;closed;3;1100;C100;charged;89;C101;charged;7,"
       "2;"},
      {"journal",
       {"export", "journal", "--period", "2025-12"},
       "2025-12;MEN;2025-12-01;2025-12-31;closed;E-01;C102;additional;1;7,2\n"},
      {"results --locale-csv",
       {"results", "--period", "2026-01", "--format", "csv", "--locale-csv"},
       "\n2026-01;E-01;PR-0001;C102;7,2\n"},
      {"results, for scripts",
       {"results", "--period", "2026-01", "--format", "csv"},
       "\n2026-01,E-01,PR-0001,C102,7.2\n"},
      {"run --locale-csv",
       {"run", "--period", "2026-02", "--format", "csv", "--dry-run", "--locale-csv"},
       "\n2026-02;E-01;PR-0001;C102;6,72\n"},
      {"run --locale-csv on threads",
       {"run", "--period", "2026-02", "--format", "csv", "--dry-run", "--locale-csv", "--jobs",
        "3"},
       "\n2026-02;E-01;PR-0001;C102;6,72\n"},
      {"run, for scripts",
       {"run", "--period", "2026-02", "--format", "csv", "--dry-run"},
       "\n2026-02,E-01,PR-0001,C102,6.72\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.insert(args.begin() + 1, book);
    const Outcome r = tarvo(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// A run whose CSV in the book's locale meets a row its encoding cannot hold fails, posts
// nothing and writes none of the rows before it, on one thread or several.
TEST_F(Cli, ARunWhoseCsvCannotHoldARowPostsNothing) {
  const std::string book = demo_book();
  const Files files = {
      {"loans",
       "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int\n"
       "PR-0099,\u0141ukasz,MEN,STD,2025-06-01,12000,0,A,12\n"},
      {"schedule", "loan,capital,cuota\nPR-0099,1000,1120\n"},
      {"balances", "loan,concept,balance\nPR-0099,C100,8000\n"},
  };
  for (const auto& [table, csv] : files) {
    spit(dir / "t.csv", csv);
    ASSERT_EQ(tarvo({"import", book, table, (dir / "t.csv").string()}).code, 0) << table;
  }
  ASSERT_EQ(tarvo({"set", book, "tarvo.encoding", "cp1252"}).code, 0);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const std::string before = slurp(book);
    const Outcome r = tarvo(
        {"run", book, "--period", "2026-01", "--format", "csv", "--locale-csv", "--jobs", jobs});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(": a character that cp1252 cannot hold"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; the book is unchanged"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(slurp(book) == before);
  }
  // Without the flag the CSV is UTF-8, which holds it.
  EXPECT_EQ(tarvo({"run", book, "--period", "2026-01", "--format", "csv"}).code, 0);
}

// The tables and the report show money in the book's way, to the cent: its thousands grouped,
// its mark.
TEST_F(Cli, TheTablesAndTheReportShowMoneyInTheBooksWay) {
  const std::string book = demo_book();
  struct Case {
    const char* name;
    const char* thousands;
    const char* decimal_mark;
    const char* total;  // the closed month's, in summary's table
    const char* c100;   // January's installments, in results' totals and the report
    const char* html;   // the same in the report's HTML
  };
  const Case cases[] = {
      {"a book without a locale", "none", "point", "  8590.95\n", "6205.00", "6205.00"},
      {"en", "comma", "point", "  8,590.95\n", "6,205.00", "6,205.00"},
      {"de", "point", "comma", "  8.590,95\n", "6.205,00", "6.205,00"},
      {"fr", "space", "comma", "  8 590,95\n", "6 205,00", "6 205,00"},
      {"ch", "apostrophe", "point", "  8'590.95\n", "6'205.00", "6&#39;205.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(tarvo({"set", book, "tarvo.thousands", c.thousands}).code, 0);
    ASSERT_EQ(tarvo({"set", book, "tarvo.decimal_mark", c.decimal_mark}).code, 0);
    const Outcome summary = tarvo({"summary", book});
    EXPECT_NE(summary.out.find(c.total), std::string::npos) << summary.out;
    const Outcome results = tarvo({"results", book, "--period", "2026-01"});
    EXPECT_NE(results.out.find(std::string("C100        6  ") + c.c100 + "\n"), std::string::npos)
        << results.out;
    const Outcome report = tarvo({"report", book, "--period", "2026-01", "--output", "-"});
    EXPECT_NE(report.out.find(std::string("class=\"amount\">") + c.html + "<"), std::string::npos);
  }
}

// A locale's numbers as import reads them into a loan's monto: its thousands grouped by three,
// and nothing else taken for one.
TEST_F(Cli, ACommaLocaleReadsThousandsGroupedByThree) {
  struct Case {
    const char* name;
    const char* cell;
    const char* stored;  // empty: refused
  };
  const Case cases[] = {
      {"thousands and cents", "12.000,00", "12000.0"},
      {"millions", "1.234.567,5", "1234567.5"},
      {"thousands alone", "12.000", "12000.0"},
      {"no separator", "12000,5", "12000.5"},
      {"negative", "-1.000,25", "-1000.25"},
      {"a group of two", "12.00,5", ""},
      {"a group of four", "1.2345,5", ""},
      {"a separator first", ".123,5", ""},
      {"a separator after the mark", "1,000.5", ""},
  };
  const std::string book = (dir / "b.db").string();
  ASSERT_EQ(tarvo({"init", book, "--locale", "de"}).code, 0);
  for (const auto& [table, csv] : kGerman) {
    if (table == "loans") break;
    spit(dir / "t.csv", csv);
    ASSERT_EQ(tarvo({"import", book, table, (dir / "t.csv").string()}).code, 0);
  }
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string loan = "L" + std::to_string(++n);
    spit(dir / "l.csv",
         "loan;employee;payroll_type;config;monto\n" + loan + ";E;MEN;K;" + c.cell + "\n");
    const Outcome r = tarvo({"import", book, "loans", (dir / "l.csv").string()});
    if (*c.stored == 0) {
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_NE(r.err.find("monto"), std::string::npos) << r.err;
      continue;
    }
    ASSERT_EQ(r.code, 0) << r.err;
    Db db(book, SQLITE_OPEN_READONLY);
    Stmt q(db.get(), "SELECT monto FROM loans WHERE loan = ?1");
    q.bind(1, loan);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(std::string(q.text(0)), c.stored);
  }
}

// A date refused says which order it looks like, and the setting that reads that order.
TEST_F(Cli, ARefusedDateSaysWhichOrderItLooksLike) {
  struct Case {
    const char* name;
    const char* locale;  // of the book; empty: none (ISO dates)
    const char* cell;
    const char* said;
  };
  const Case cases[] = {
      {"day first, plainly", "", "31.01.2026",
       "\"31.01.2026\" looks like day.month.year, which tarvo.date_order dmy reads"},
      {"month first, plainly", "", "01/31/2026",
       "\"01/31/2026\" looks like month/day/year, which tarvo.date_order mdy reads"},
      {"either", "", "01.02.2026",
       "\"01.02.2026\" looks like day.month.year or month.day.year, which tarvo.date_order dmy "
       "or mdy reads"},
      {"month first in a day-first book", "de", "01/31/2026",
       "\"01/31/2026\" looks like month/day/year, which tarvo.date_order mdy reads (the book's "
       "is dmy)"},
      {"no real day in either order", "de", "31.31.2026",
       "\"31.31.2026\" names no real day, as day.month.year or as month.day.year"},
      {"not the shape of a date", "", "Jan 2026", "not a date YYYY-MM-DD naming a real day: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string book = (dir / (std::string(c.name) + ".db")).string();
    std::vector<std::string> init = {"init", book};
    if (*c.locale) init.insert(init.end(), {"--locale", c.locale});
    ASSERT_EQ(tarvo(init).code, 0);
    spit(dir / "t.csv", "id;divisor;factor;max_dias\nMEN;1;1;30\n");
    ASSERT_EQ(
        tarvo({"import", book, "payroll_types", (dir / "t.csv").string(), "--delimiter", ";"}).code,
        0);
    spit(dir / "p.csv",
         std::string("id;payroll_type;first_day;last_day\nP1;MEN;") + c.cell + ";2026-12-31\n");
    const Outcome r =
        tarvo({"import", book, "periods", (dir / "p.csv").string(), "--delimiter", ";"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tarvo::app
