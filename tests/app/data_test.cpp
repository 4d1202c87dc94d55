// Getting a book's data in and out as an office does: the templates and the schema of the
// tables, the example book, export and import back.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "app/show/text_lines.h"
#include "cli_fixture.h"

namespace tarvo::app {
namespace {

TEST_F(Cli, TemplatesOfAllTablesMakeABookThatRuns) {
  const std::string book = (dir / "t.db").string();
  ASSERT_EQ(tarvo({"init", book}).code, 0);
  for (const TableDef& t : importable_tables()) {
    SCOPED_TRACE(std::string(t.name));
    const Outcome tpl = tarvo({"template", std::string(t.name)});
    ASSERT_EQ(tpl.code, 0) << tpl.err;
    const std::vector<std::string> lines = lines_of(tpl.out);
    ASSERT_EQ(lines.size(), 2u) << tpl.out;
    std::string header;
    for (const Column& c : t.columns) header += (header.empty() ? "" : ",") + std::string(c.name);
    EXPECT_EQ(lines[0], header);
    spit(dir / "t.csv", tpl.out);
    const Outcome imp = tarvo({"import", book, std::string(t.name), (dir / "t.csv").string()});
    EXPECT_EQ(imp.code, 0) << imp.err;
    EXPECT_EQ(imp.err, "") << "a template row has a finding";
  }
  EXPECT_EQ(tarvo({"check", book}).code, 0);
  const Outcome run = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(lines_of(run.out).size(), 4u) << "installment, interest and additional charge\n"
                                          << run.out;
  EXPECT_EQ(tarvo({"template", "loan"}).code, 2);
}

TEST_F(Cli, SchemaSaysWhatEachColumnIs) {
  const Outcome all = tarvo({"schema"});
  ASSERT_EQ(all.code, 0) << all.err;
  std::size_t last = 0;
  for (const TableDef& t : importable_tables()) {
    // The tables in the order they can be imported.
    const std::size_t at = all.out.find(std::string(t.name) + " (key: ");
    ASSERT_NE(at, std::string::npos) << t.name;
    EXPECT_GE(at, last) << t.name;
    last = at;
    const Outcome one = tarvo({"schema", std::string(t.name)});
    ASSERT_EQ(one.code, 0);
    for (const Column& c : t.columns) {
      bool listed = false;
      for (const std::string& line : lines_of(one.out)) {
        listed = listed || (line.rfind(std::string(c.name) + " ", 0) == 0 &&
                            line.find(std::string(c.meaning)) != std::string::npos &&
                            line.find(c.required ? "yes" : "no") != std::string::npos);
      }
      EXPECT_TRUE(listed) << t.name << "." << c.name << "\n" << one.out;
    }
  }
  EXPECT_NE(all.out.find("<= 20 bytes"), std::string::npos);
  EXPECT_NE(all.out.find("a payroll_types.id"), std::string::npos);
  const Outcome bad = tarvo({"schema", "loan"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("tables: payroll_types, "), std::string::npos) << bad.err;
}

TEST_F(Cli, ExampleBookLoadsInOrderAndRuns) {
  const std::string book = (dir / "ex.db").string();
  ASSERT_EQ(tarvo({"init", book}).code, 0);
  for (const TableDef& t : importable_tables()) {
    const std::string file =
        std::string(TARVO_EXAMPLES_DIR) + "/book/" + std::string(t.name) + ".csv";
    const Outcome imp = tarvo({"import", book, std::string(t.name), file});
    EXPECT_EQ(imp.code, 0) << t.name << ": " << imp.err;
    EXPECT_EQ(imp.err, "") << t.name;
  }
  EXPECT_EQ(tarvo({"check", book}).code, 0);
  const Outcome run = tarvo({"run", book, "--period", "2026-01", "--format", "csv"});
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_GT(lines_of(run.out).size(), 4u) << run.out;
}

// Every row of the importable tables, each value with its SQL type (as .dump writes them).
std::string dump_of(const std::string& book) {
  Db db(book, SQLITE_OPEN_READONLY);
  std::string out;
  for (const TableDef& t : importable_tables()) {
    std::string cols, key;
    for (const Column& c : t.columns) {
      cols +=
          (cols.empty() ? "" : " || ',' || ") + std::string("quote(") + std::string(c.name) + ")";
    }
    for (std::string_view k : t.key) key += (key.empty() ? "" : ", ") + std::string(k);
    Stmt q(db.get(), "SELECT " + cols + " FROM " + std::string(t.name) + " ORDER BY " + key);
    out += std::string(t.name) + ":\n";
    while (q.step()) out += std::string(q.text(0)) + "\n";
  }
  return out;
}

// Export then init and import of every table gives the same rows, values and types, for the
// demo book (run once, so with write-backs) and for values a CSV file can get wrong: texts
// with the delimiter, quotes, line breaks or what a spreadsheet takes for a formula, reals
// without a short decimal, a setting without a description beside one with an empty one.
TEST_F(Cli, ExportThenImportGivesTheSameBook) {
  const std::string demo = demo_book();
  const std::string odd =
      book_of("odd.db",
              {
                  {"payroll_types", "id,divisor,factor,max_dias\nMEN,3,0.1,30.5\n"},
                  {"concept_configs",
                   "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\n"
                   "\"K,1\",C1,C2,-0.30000000000000004,\"=C3\",1e-300\n"},
                  {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
                  {"loans",
                   "loan,employee,payroll_type,config,f_ini_int,monto,tp_int\n"
                   "-L1,\"Jos\u00e9 \"\"Pepe\"\"\",MEN,\"K,1\",2025-01-01,1234.5678901234567,A\n"
                   "L;2,\"+E2\",MEN,\"K,1\",,0.1,V\n"},
                  {"schedule", "loan,seq,capital,cuota\n-L1,7,100.25,0.1\n-L1,9,1e10,2\n"},
                  {"balances", "loan,concept,balance\n-L1,C1,99.99\n"},
                  {"settings",
                   "scope,name,value,description,type_name\n"
                   ",MSP:TpCalcInt,N,,\n"
                   ",MSPDEBUGINT,0,\"\",\"two\nlines\"\n"
                   "-L1x,tarvo.note,\"@x\",\"a;b,c\",\n"},
              });
  for (const std::string& book : {demo, odd}) {
    for (const char* delimiter : {",", ";", "tab"}) {
      SCOPED_TRACE(book + " " + delimiter);
      const std::string copy = (dir / "copy.db").string();
      fs::remove(copy);
      ASSERT_EQ(tarvo({"init", copy}).code, 0);
      for (const TableDef& t : importable_tables()) {
        const fs::path file = dir / (std::string(t.name) + ".csv");
        fs::remove(file);
        const Outcome ex = tarvo({"export", book, std::string(t.name), "--output", file.string(),
                                  "--delimiter", delimiter});
        ASSERT_EQ(ex.code, 0) << ex.err;
        // Into a new book, with --update, read back with the delimiter found in the file.
        const Outcome imp = tarvo({"import", copy, std::string(t.name), file.string(), "--update"});
        ASSERT_EQ(imp.code, 0) << t.name << ": " << imp.err << "\n" << slurp(file);
        // Into the book it came from: every row already there as it is.
        const Outcome again =
            tarvo({"import", book, std::string(t.name), file.string(), "--update"});
        ASSERT_EQ(again.code, 0) << again.err;
        EXPECT_EQ(again.out.rfind("0 inserted, 0 updated, ", 0), 0u) << again.out;
      }
      EXPECT_EQ(dump_of(copy), dump_of(book));
    }
  }
}

TEST_F(Cli, ExportWritesAWholeFileOrNone) {
  const std::string book = small_book();
  const fs::path file = dir / "loans.csv";
  spit(file, "mine\n");
  const Outcome taken = tarvo({"export", book, "loans", "--output", file.string()});
  EXPECT_EQ(taken.code, 2);
  EXPECT_NE(taken.err.find("--force"), std::string::npos) << taken.err;
  EXPECT_EQ(slurp(file), "mine\n");
  const Outcome forced = tarvo({"export", book, "loans", "--output", file.string(), "--force"});
  EXPECT_EQ(forced.code, 0) << forced.err;
  EXPECT_EQ(slurp(file), tarvo({"export", book, "loans"}).out);
  // The exported file has the permissions of any new file, not those of a private temporary.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(file).permissions()), 0666 & ~mask);
  const Outcome results = tarvo({"export", book, "results"});
  EXPECT_EQ(results.code, 0);
  EXPECT_EQ(results.out.rfind("period,seq,employee,loan,concept,amount\n", 0), 0u) << results.out;
  EXPECT_EQ(tarvo({"export", book, "nope"}).code, 2);
  EXPECT_EQ(tarvo({"export", book, "loans", "--delimiter", "|"}).code, 2);
  // Nothing left beside the file.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir))
    files += e.path().string().find("loans.csv.") != std::string::npos;
  EXPECT_EQ(files, 0u);
}

// A book's tables as a spreadsheet of another country or habit writes them: the separator,
// the header's case and blanks, an extra column skipped, the decimal comma, standard input.
struct Form {
  const char* name;
  char delimiter;                 // between the fields of the file
  bool shout;                     // header names in upper case, with blanks around them
  bool decimal_comma;             // reals with a decimal comma
  bool from_stdin;                // FILE is -
  std::vector<std::string> args;  // more arguments of import
};

// The small book's tables, as they are written in CSV with commas.
const std::vector<std::pair<std::string, std::string>> kSmall = {
    {"payroll_types", "id,divisor,factor,max_dias\nMEN,1,1,30.5\n"},
    {"concept_configs", "id,cpt_cuota,cpt_int,desc_saldo,cpt_adic,monto_min\nK,C1,C2,0.25,C3,0\n"},
    {"periods", "id,payroll_type,first_day,last_day\nP1,MEN,2026-01-01,2026-01-31\n"},
    {"loans",
     "loan,employee,payroll_type,config,f_ini_int,monto,amortizado,tp_int,tasa_int,per_i,"
     "f_ult_int,tasa_adic,base_int\n"
     "L-1,\"Jos\u00e9, A\",MEN,K,2025-01-01,1000.5,0,A,12.75,0,,2,J\n"
     "L-2,E2,MEN,K,2025-11-01,2000,100,V,12,0,,0,C\n"},
    {"schedule", "loan,capital,cuota\nL-1,100,120.5\nL-2,100,200\nL-2,100,210\n"},
    {"balances", "loan,concept,balance\nL-1,C1,900.125\nL-2,C1,1900\n"},
    {"settings", "scope,name,value\n,MSPDEBUGINT,S\nE2,MSP:TpCalcInt,D\n"},
};

// The CSV text in form f: fields split at commas outside quotes, rejoined with f's delimiter;
// with a decimal comma every number's point becomes a comma.
std::string in_form(const std::string& csv, const Form& f) {
  std::string out, field;
  bool quoted = false, header = true, was_quoted = false;
  auto flush = [&](char end) {
    std::string v = field;
    if (header && f.shout) {
      for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      v = " " + v + " ";
    }
    if (f.decimal_comma && !was_quoted && !v.empty() &&
        v.find_first_not_of("0123456789.-") == std::string::npos) {
      for (char& c : v) c = c == '.' ? ',' : c;
    }
    out += was_quoted ? "\"" + v + "\"" : v;
    out += end;
    field.clear();
    was_quoted = false;
  };
  for (char c : csv) {
    if (c == '"') {
      quoted = !quoted;
      was_quoted = true;
    } else if (!quoted && c == ',') {
      flush(f.delimiter);
    } else if (!quoted && c == '\n') {
      if (header && !f.args.empty()) field += std::string(1, f.delimiter) + "Notes";
      flush('\n');
      header = false;
    } else {
      field += c;
    }
    if (!quoted && c == '\n') header = false;
  }
  return out;
}

TEST_F(Cli, TheSameBookFromEveryFormOfCsv) {
  const std::string reference = dump_of(book_of("reference.db", kSmall));
  const Form forms[] = {
      {"commas", ',', false, false, false, {}},
      {"semicolons", ';', false, false, false, {}},
      {"tabs", '\t', false, false, false, {}},
      {"header in capitals with blanks", ';', true, false, false, {}},
      {"decimal comma", ';', false, true, false, {"--decimal-comma"}},
      {"standard input", '\t', true, false, true, {}},
      {"a column skipped", ',', false, false, false, {"--ignore-column", "notes"}},
      {"delimiter given", ';', false, false, true, {"--delimiter", ";"}},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    Form shape = f;
    // Only the skipped column's form has the extra column (its args name it).
    if (f.args.empty() || f.args[0] != "--ignore-column") shape.args.clear();
    const std::string book = (dir / "form.db").string();
    fs::remove(book);
    ASSERT_EQ(tarvo({"init", book}).code, 0);
    for (const auto& [table, csv] : kSmall) {
      std::string text = in_form(csv, shape);
      if (!shape.args.empty()) {
        // A value for the extra column on every row.
        std::string with;
        std::size_t at = 0, n = 0;
        while (at < text.size()) {
          const std::size_t nl = text.find('\n', at);
          with += text.substr(at, nl - at) + (n++ ? ",a note" : "") + "\n";
          at = nl + 1;
        }
        text = with;
      }
      std::vector<std::string> args = {"import", book, table};
      std::string in;
      if (f.from_stdin) {
        args.push_back("-");
        in = text;
      } else {
        spit(dir / "form.csv", text);
        args.push_back((dir / "form.csv").string());
      }
      args.insert(args.end(), f.args.begin(), f.args.end());
      const Outcome r = tarvo(args, in);
      ASSERT_EQ(r.code, 0) << table << ": " << r.err << "\n" << text;
      EXPECT_NE(r.out.find(" imported into " + table), std::string::npos) << r.out;
    }
    EXPECT_EQ(dump_of(book), reference);
  }
}

TEST_F(Cli, EveryBadRowIsNamedAndNothingImported) {
  const std::string book = small_book();
  const std::string before = slurp(book);
  spit(dir / "bad.csv",
       "loan;employee;payroll_type;config;monto\n"
       "L-7;E7;MEN;K;100\n"
       "L-8;E8;NOPE;K;100\n"
       "L-9;E9;MEN;K;1,000.50\n"
       "L-1;E1;MEN;K;5\n"
       "L-10;;MEN;K;5\n"
       "L-11;E11;MEN;K\n");
  const Outcome r = tarvo({"import", book, "loans", (dir / "bad.csv").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.out, "");
  const std::string f = (dir / "bad.csv").string();
  const std::vector<std::string> want = {
      "tarvo: " + f + ":3:3: payroll_type: no payroll_types row with id \"NOPE\"",
      "tarvo: " + f +
          ":4:5: monto: a comma in \"1,000.50\": a number is written 1234.56, "
          "without thousands separators (a decimal comma needs --decimal-comma)",
      "tarvo: " + f + ":5:1: key already in the book or earlier in the file: loan \"L-1\"",
      "tarvo: " + f + ":6:2: employee: empty, but a value is required",
      "tarvo: " + f + ":7: expected 5 fields, found 4",
      "tarvo: " + f + ": 5 bad rows; nothing imported",
  };
  EXPECT_EQ(lines_of(r.err), want) << r.err;
  EXPECT_EQ(slurp(book), before);

  // Past the first 50, how many more.
  std::string many = "loan,employee,payroll_type,config\n";
  for (int i = 0; i < 60; ++i) many += "M-" + std::to_string(i) + ",E,NOPE,K\n";
  spit(dir / "many.csv", many);
  const Outcome m = tarvo({"import", book, "loans", (dir / "many.csv").string()});
  EXPECT_EQ(m.code, 2);
  const std::vector<std::string> lines = lines_of(m.err);
  ASSERT_EQ(lines.size(), 52u) << m.err;
  EXPECT_EQ(lines[50], "tarvo: and 10 more");
  EXPECT_EQ(lines[51], "tarvo: " + (dir / "many.csv").string() + ": 60 bad rows; nothing imported");
  EXPECT_EQ(slurp(book), before);

  // An unknown column is refused with the known ones, unless it is skipped.
  spit(dir / "extra.csv", "Loan,Employee,Payroll_Type,Config,Notes\nL-7,E7,MEN,K,hi\n");
  const Outcome u = tarvo({"import", book, "loans", (dir / "extra.csv").string()});
  EXPECT_EQ(u.code, 2);
  EXPECT_NE(u.err.find("unknown column \"Notes\" of table loans (columns: loan, employee,"),
            std::string::npos)
      << u.err;
  EXPECT_EQ(slurp(book), before);
}

}  // namespace
}  // namespace tarvo::app
