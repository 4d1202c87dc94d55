// What the book keeps of each loan's call, in its compact form (app/book/trace_record.h): the
// packing of zero runs, the trace's fixed record, and explain, results and report showing the
// stored runs exactly as they did when the calls were kept as JSON text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/book/book.h"
#include "app/book/call_form.h"
#include "app/book/sqlite_db.h"
#include "app/book/trace_record.h"
#include "book_content.h"
#include "cli_fixture.h"
#include "host/byte_order.h"
#include "host/msp.h"
#include "host/tarvo_records.h"

namespace tarvo::app {
namespace {

namespace fs = std::filesystem;
using cli_fixture::Cli;
using cli_fixture::slurp;
using cli_fixture::spit;

TEST(PackZeros, EachRunPacksAndUnpacks) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes, packed;
  };
  const std::vector<std::uint8_t> zeros200(200, 0);
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a literal run, a lone zero inside it", {0x41, 0x42, 0, 0x43}, {0x03, 0x41, 0x42, 0, 0x43}},
      {"two zeros end a literal run",
       {0x41, 0x42, 0, 0, 0, 0x43},
       {0x01, 0x41, 0x42, 0x82, 0x00, 0x43}},
      {"200 zero bytes: 128, then 72", zeros200, {0xFF, 0xC7}},
      {"a last lone zero on its own", {0x07, 0}, {0x00, 0x07, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pack_zeros(c.bytes), c.packed);
    EXPECT_EQ(unpack_zeros(c.packed, c.bytes.size()), c.bytes);
  }
  EXPECT_EQ(unpack_zeros(std::vector<std::uint8_t>{0xFF}, 129), std::nullopt);      // one short
  EXPECT_EQ(unpack_zeros(std::vector<std::uint8_t>{0x03, 1, 2}, 4), std::nullopt);  // cut off
}

TEST(TraceRecord, EveryFieldComesBackAsItWas) {
  tarvo_trace t{};
  t.dias = 30;
  t.dias_int = -0.0;
  t.factor = 0.021917808219178082;
  t.cuota = std::numeric_limits<double>::quiet_NaN();
  t.saldo = -std::numeric_limits<double>::infinity();
  t.fin_int = 739646.0;
  std::strcpy(t.tp_calc_int, "DIAS");
  std::strcpy(t.debug_int, "    ");
  t.motivo_adic = 12;
  const std::vector<std::uint8_t> rec = trace_record(t);
  EXPECT_LT(rec.size(), trace_record_size());
  const std::optional<tarvo_trace> back = trace_from_record(rec);
  ASSERT_TRUE(back);
  EXPECT_EQ(std::memcmp(&*back, &t, sizeof t), 0);
  EXPECT_TRUE(std::signbit(back->dias_int));
  EXPECT_EQ(trace_from_record(std::vector<std::uint8_t>(rec.begin(), rec.end() - 1)), std::nullopt);
}

// A call's MSP and trace in one value give back every byte of both records, whatever they
// hold; the figures the row keeps beside them are named rather than repeated.
TEST(CallForm, EveryByteOfBothRecordsComesBack) {
  struct Call {
    std::vector<std::uint8_t> msp = std::vector<std::uint8_t>(host::msp::kSize, 0);
    tarvo_trace trace{};
    std::string loan = "L000000017", employee = "E000000003";
    double balance = 73292.67, amortizado = 16657.449999999997;
  };
  const auto text = [](Call& c, std::size_t at, std::string_view v) {
    std::memcpy(c.msp.data() + at, v.data(), v.size());
  };
  const auto usual = [&text] {
    Call c;
    text(c, TARVO_MSP_EMPLEADO_OFFSET, c.employee);
    text(c, TARVO_MSP_PRESTAMO_OFFSET, c.loan);
    host::store_le_f64(c.msp.data() + TARVO_MSP_MONTO_OFFSET, 120000);
    host::store_le_f64(c.msp.data() + TARVO_MSP_AMORTIZADO_OFFSET, c.amortizado);
    host::store_le_f64(c.msp.data() + TARVO_MSP_TASA_INT_OFFSET, 18.5);
    host::store_le_i32(c.msp.data() + TARVO_MSP_F_ULT_INT_OFFSET, 739616);
    text(c, TARVO_MSP_BASE_INT_OFFSET, "J");
    c.trace.dias = 31;
    c.trace.factor = 0.015205479452054795;
    c.trace.cuota = 4268.47;
    c.trace.saldo = c.trace.saldo_cuota = c.balance;
    std::strcpy(c.trace.debug_int, "    ");
    return c;
  };
  struct Case {
    const char* name;
    void (*change)(Call&);
  };
  const Case cases[] = {
      {"the usual call", [](Call&) {}},
      {"a loan key longer than the MSP's field", [](Call& c) { c.loan = std::string(30, 'K'); }},
      {"NaN, -0.0 and infinities",
       [](Call& c) {
         c.trace.cuota = std::numeric_limits<double>::quiet_NaN();
         c.trace.dias_int = -0.0;
         c.trace.saldo = -std::numeric_limits<double>::infinity();
         c.balance = std::numeric_limits<double>::infinity();
       }},
      {"bytes outside the MSP's fields", [](Call& c) { c.msp[50] = 7, c.msp[199] = 1; }},
      {"a text with a NUL inside it",
       [](Call& c) { std::memcpy(c.msp.data() + TARVO_MSP_EMPLEADO_OFFSET, "E\0X", 3); }},
      {"a row's figures that the records do not hold",
       [](Call& c) { c.balance = 1, c.amortizado = 2, c.loan = "L9", c.employee = "E9"; }},
      {"a whole number at its least", [](Call& c) { c.trace.entradas = INT32_MIN; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Call c = usual();
    k.change(c);
    std::vector<std::uint8_t> trace(trace_record_size());
    trace_record_into(c.trace, trace);
    const CallRefs refs{c.balance, c.amortizado, c.loan, c.employee};
    std::vector<std::uint8_t> value;
    call_value_into(c.msp, trace, refs, value);
    if (k.name == cases[0].name) {  // less than the two records packed
      EXPECT_LT(value.size(), pack_zeros(c.msp).size() + pack_zeros(trace).size());
    }
    const std::optional<CallRecords> back = call_records(value, refs);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->msp, c.msp);
    EXPECT_EQ(back->trace, trace);
    value.pop_back();
    EXPECT_EQ(call_records(value, refs), std::nullopt);  // cut short
  }
  // A balance and an amortizado that the row's REAL columns do not give back as they were
  // (a NaN comes back NULL, -0.0 as 0) are not named by the value.
  Call c = usual();
  c.balance = c.trace.saldo = std::numeric_limits<double>::quiet_NaN();
  c.amortizado = c.trace.cap_acum = -0.0;
  std::vector<std::uint8_t> trace(trace_record_size()), value;
  trace_record_into(c.trace, trace);
  call_value_into(c.msp, trace, {c.balance, c.amortizado, c.loan, c.employee}, value);
  const std::optional<CallRecords> back = call_records(value, {0.0, 0.0, c.loan, c.employee});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->trace, trace);
}

// A stored date as the book writes it: a real day of the years 1 to 9999, else nothing.
TEST(IsoDate, EachRealDayAsTheBookWritesIt) {
  struct Case {
    const char* name;
    host::StoredDate date;
    const char* text;
  };
  const Case cases[] = {
      {"a day of this century", {31, 1, 2026}, "2026-01-31"},
      {"the first day of the calendar", {1, 1, 1}, "0001-01-01"},
      {"a year of three digits", {5, 10, 987}, "0987-10-05"},
      {"the last day written", {31, 12, 9999}, "9999-12-31"},
      {"a leap day", {29, 2, 2024}, "2024-02-29"},
      {"no such day", {31, 4, 2026}, ""},
      {"a year of five digits", {1, 1, 10000}, ""},
      {"no date", {0, 0, 0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format_iso_date(c.date), c.text);
  }
}

// An outcome's values in their small forms, only where the text reads back the same.
TEST(SmallForms, OnlyWhatReadsBackTheSame) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::int64_t> day;
    std::optional<std::vector<std::uint8_t>> digest;
  };
  const Case cases[] = {
      {"a date", "2026-01-31", 739647, std::nullopt},
      {"the first day of the calendar", "0001-01-01", 1, std::nullopt},
      {"no such day", "2026-02-30", std::nullopt, std::nullopt},
      {"a date not written as tarvo writes one", "2026-1-31", std::nullopt, std::nullopt},
      {"hex digits", "0a1f", std::nullopt, std::vector<std::uint8_t>{0x0A, 0x1F}},
      {"upper-case hex", "0A1F", std::nullopt, std::nullopt},
      {"an odd count of digits", "0a1", std::nullopt, std::nullopt},
      {"nothing", "", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(day_number_of(c.text), c.day);
    EXPECT_EQ(digest_bytes(c.text), c.digest);
  }
  const std::string parts = "0011223344556677 8899aabbccddeeff 0123456789abcdef fedcba9876543210";
  const std::optional<std::vector<std::uint8_t>> bytes = parts_bytes(parts);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 32u);
  EXPECT_EQ((*bytes)[8], 0x88);
  EXPECT_EQ(parts_bytes(parts.substr(0, 50)), std::nullopt);  // three parts
  EXPECT_EQ(parts_bytes(parts.substr(0, 16) + "," + parts.substr(17)), std::nullopt);
}

// The files in golden/ were made by outputs.sh with the release that kept each call's trace as
// JSON text; the same script with this build gives the same bytes.
class StoredOutput : public Cli {
 protected:
  // Runs outputs.sh (with its arguments after TARVO and DIR) into a new folder and compares
  // each file of golden/ whose name starts with prefix with what it made.
  void expect_golden(const std::string& prefix, const std::string& more, std::size_t files) {
    const fs::path golden = fs::path(TARVO_GOLDEN_DIR);
    const fs::path made = dir / ("made-" + std::to_string(++made_));
    const std::string cmd = "bash '" + (golden / "outputs.sh").string() + "' '" + TARVO_BIN +
                            "' '" + made.string() + "'" + more + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::size_t compared = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(golden)) {
      const std::string name = e.path().filename().string();
      if (name == "outputs.sh" || name.rfind(prefix, 0) != 0) continue;
      SCOPED_TRACE(name);
      ASSERT_TRUE(fs::exists(made / name));
      EXPECT_TRUE(slurp(made / name) == slurp(e.path())) << "differs from golden/" << name;
      ++compared;
    }
    EXPECT_EQ(compared, files);
  }

  // What a writing run of a generated book of kRunLoans loans adds to its pages, beside its
  // results.
  static constexpr std::int64_t kRunLoans = 2000;
  std::int64_t bytes_a_run_adds_beside_results() {
    const std::string book = (dir / "gen.db").string();
    const std::string loans = std::to_string(kRunLoans);
    EXPECT_EQ(tarvo({"gen", book, "--loans", loans, "--entries", "24"}).code, 0);
    const std::int64_t before = book_bytes(book, "results");
    EXPECT_EQ(tarvo({"run", book, "--period", "2026-01", "--on-halt", "continue"}).code, 0);
    return book_bytes(book, "results") - before;
  }
  int made_ = 0;
};

TEST_F(StoredOutput, ExplainResultsAndReportAsBeforeTheCompactCalls) {
  expect_golden("demo-", "", 5);
  expect_golden("gen-", "", 10);
}

// A book whose calls an earlier release kept as JSON text shows the same, read as it is (its
// calls brought over in the connection's own TEMP tables) and once upgraded.
TEST_F(StoredOutput, AnEarlierBooksCallsShowTheSameReadAndUpgraded) {
  for (const char* folder : {"read", "upgraded"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(dir / folder);
    const std::string book = (dir / folder / "v8.db").string();
    fs::copy_file(fs::path(TARVO_BOOKS_DIR) / "v8.db", book);
    if (std::string(folder) == "upgraded") {
      spit(dir / "p.csv",
           "id,payroll_type,first_day,last_day\n2026-03,MEN,2026-03-01,2026-03-31\n");
      ASSERT_EQ(tarvo({"import", book, "periods", (dir / "p.csv").string()}).code, 0);
      Db db(book, SQLITE_OPEN_READONLY);
      Stmt q(db.get(), "SELECT count(*) FROM loan_runs WHERE seq IS NOT NULL");
      ASSERT_TRUE(q.step());
      EXPECT_EQ(q.integer(0), 16);
    }
    expect_golden("v8-", " v8 '" + book + "'", 10);
  }
}

// A book that kept each loan's outcome and call in tables of their own shows the same, read
// as it is and once upgraded; the upgraded book keeps the outcomes' values in their small
// forms.
TEST_F(StoredOutput, AnEarlierBooksOutcomesShowTheSameReadAndUpgraded) {
  for (const char* folder : {"read", "upgraded"}) {
    SCOPED_TRACE(folder);
    fs::create_directories(dir / folder);
    const std::string book = (dir / folder / "v10.db").string();
    fs::copy_file(fs::path(TARVO_BOOKS_DIR) / "v10.db", book);
    if (std::string(folder) == "upgraded") {
      spit(dir / "p.csv",
           "id,payroll_type,first_day,last_day\n2026-03,MEN,2026-03-01,2026-03-31\n");
      ASSERT_EQ(tarvo({"import", book, "periods", (dir / "p.csv").string()}).code, 0);
      Db db(book, SQLITE_OPEN_READONLY);
      Stmt q(db.get(),
             "SELECT count(*), count(seq), sum(typeof(inputs) <> 'blob' OR typeof(parts) <> "
             "'blob' OR typeof(f_ult_int) = 'text' OR typeof(fin_int) = 'text') FROM loan_runs");
      ASSERT_TRUE(q.step());
      EXPECT_EQ(q.integer(0), 16);
      EXPECT_EQ(q.integer(1), 16);
      EXPECT_EQ(q.integer(2), 0);  // no value kept as text
    }
    expect_golden("v10-", " v10 '" + book + "'", 10);
  }
}

// A writing run over a generated book keeps each loan's call and outcome, beside its results,
// in one row of under 340 bytes (the trace as JSON text in a rowid table with two indexes
// took 870, and the compact call 262 beside an outcome of 193 in a table of its own).
TEST_F(StoredOutput, ALoansCallAndOutcomeTakeUnder340Bytes) {
  EXPECT_LT(bytes_a_run_adds_beside_results(), std::int64_t{340} * kRunLoans);
}

// The same with the call's MSP and trace in one value, each figure once: under 250 bytes.
TEST_F(StoredOutput, ALoansCallAndOutcomeTakeUnder250Bytes) {
  EXPECT_LT(bytes_a_run_adds_beside_results(), std::int64_t{250} * kRunLoans);
}

}  // namespace
}  // namespace tarvo::app
