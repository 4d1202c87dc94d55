// A writing run on several threads keeps its rows aside until the threads that read the book
// are gone (StagedWrites): a row kept aside is appended to the staging, not inserted through a
// statement of its own, and publish() gives the book the rows that the same writers give it
// without the staging, in the same order, past what one chunk of the staging holds.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "app/book/book.h"
#include "app/book/staged_writes.h"
#include "app/run/loan_traces.h"
#include "app/run/results_table.h"
#include "app/run/run_recorder.h"

namespace tarvo::app {
namespace {

constexpr int kRows = 30000;  // several chunks of the staging (StagedLog::kChunk)
constexpr const char* kPeriod = "2026-01";

Db new_book() {
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  init_schema(db);
  db.exec("PRAGMA foreign_keys = OFF");  // as a writing run has it: no period or loan here
  return db;
}

std::string key(int i) {
  return "L-" + std::to_string(i);
}

// The rows of a run's writers: results with texts, integers and reals (an empty concept among
// them), and outcomes with a NULL date every other loan.
void write(Db& db, StagedWrites* staged) {
  ResultsTable results(db, kPeriod, staged);
  RunRecorder recorder(db, kPeriod, "plug-in", staged);
  LoanTraces rows(db, kPeriod, staged);  // where each outcome is written, in its loan's row
  recorder.write_to(rows);
  for (int i = 0; i < kRows; ++i)
    results.add("E-" + std::to_string(i / 2), key(i), i % 7 ? "C1" : "", i * 0.01 - 7.5);
  for (int i = 0; i < kRows / 10; ++i) {
    RunRecorder::Outcome o;
    const std::string loan = key(i);
    o.loan = loan;
    if (i % 2) o.f_ult_int = "2026-01-31";
    o.per_i = i;
    o.inputs = "fingerprint " + loan;
    o.balance = -i * 0.5;
    recorder.outcome(o);
  }
  if (staged) staged->publish();
}

std::string rows_of(Db& db) {
  std::string out;
  Stmt q(db.get(),
         "SELECT quote(period) || ',' || quote(seq) || ',' || quote(employee) || ',' || quote(loan)"
         " || ',' || quote(concept) || ',' || quote(amount) FROM results ORDER BY period, seq");
  while (q.step()) out += std::string(q.text(0)) + "\n";
  Stmt o(db.get(),
         "SELECT quote(loan) || ',' || quote(f_ult_int) || ',' || quote(per_i) || ',' || "
         "quote(inputs) || ',' || quote(balance) || ',' || quote(amortizado) FROM loan_runs "
         "ORDER BY period, loan");
  while (o.step()) out += std::string(o.text(0)) + "\n";
  return out;
}

TEST(StagedWrites, PublishedRowsAreTheRowsOfTheWritersWithoutStaging) {
  Db direct = new_book(), staged_book = new_book();
  write(direct, nullptr);
  {
    StagedWrites staged(staged_book);
    write(staged_book, &staged);
  }
  const std::string want = rows_of(direct);
  EXPECT_EQ(std::count(want.begin(), want.end(), '\n'), kRows + kRows / 10);
  EXPECT_EQ(rows_of(staged_book), want);
}

TEST(StagedWrites, ARowKeptAsideStepsNoStatementOfItsOwn) {
  Db db = new_book();
  StagedWrites staged(db);
  ResultsTable results(db, kPeriod, &staged);
  int statements = 0;
  sqlite3_trace_v2(
      db.get(), SQLITE_TRACE_STMT,
      [](unsigned, void* n, void*, void*) {
        ++*static_cast<int*>(n);
        return 0;
      },
      &statements);
  for (int i = 0; i < kRows; ++i) results.add("E", key(i), "C1", i);
  sqlite3_trace_v2(db.get(), 0, nullptr, nullptr);
  // One a chunk of the staging, when it goes into the temporary database.
  EXPECT_LE(statements, kRows / 1000) << "for " << kRows << " rows";
}

// A recorder given no writer of the loans' rows fails at the first outcome, saying so, and
// writes no row of it.
TEST(RunRecorderWiring, AnOutcomeWithoutTheLoansRowsWriterFailsClearly) {
  Db db = new_book();
  RunRecorder recorder(db, kPeriod, "plug-in");
  RunRecorder::Outcome o;
  o.loan = "L-1";
  try {
    recorder.outcome(o);
    ADD_FAILURE() << "recorded without a writer";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("loan \"L-1\" has no writer"), std::string::npos)
        << e.what();
  }
  Stmt q(db.get(), "SELECT count(*) FROM loan_runs");
  q.step();
  EXPECT_EQ(q.integer(0), 0);
}

}  // namespace
}  // namespace tarvo::app
