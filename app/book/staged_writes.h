// Where a writing run stores its rows while other connections read the book.
//
// A run on several threads reads the book through connections of its own while the run's
// connection holds its write transaction; no page may go into the book's file before those
// readers are gone, so a run that wrote straight into the book would hold every changed page
// in its cache until the end, and its memory would grow with the book. Instead, until the
// readers are done, each writer's rows are appended, as their bound values, to a log of the
// connection's (StagedLog: no statement is stepped for a staged row, and what outgrows memory
// goes into the temporary database, which spills into a file of its own, never into the book),
// and publish() then does in the book, in the same transaction, what the run would have done:
// first each writer's replacing of the period's earlier rows, in the order the writers were
// made, then the staged rows, in the order they came, each table's through one INSERT that
// appends them to its b-trees in key order, and the loans' write-backs. Nothing reaches the
// book before publish(), so a run that stops or fails before it leaves the book as it was;
// after it, the book's journal keeps that promise as for a run on one thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"
#include "app/book/staged_log.h"

namespace tarvo::app {

class StagedWrites {
 public:
  // Registers the staging tables' module on the connection. Throws DbError.
  explicit StagedWrites(Db& db);

  // How a writer inserts into a book's table (results, period_cmps, loan_runs, run_halts,
  // period_traces): the columns named, comma-separated, take ?1, ?2, ... in that order. Into
  // the book's table, or appended to its staging when the run stages. Throws DbError.
  static RowInsert insert(Db& db, StagedWrites* staged, const char* book_table,
                          std::string_view columns);
  // How a writer stores a loan's write-backs: ?1 MSP:F_Ult_Int (ISO date or NULL), ?2
  // MSP:Per_I, ?3 the loan. Throws DbError.
  static RowInsert write_back(Db& db, StagedWrites* staged);

  // What a writer does in the book before the staged rows go in (deleting the period's earlier
  // rows): done by publish(), in the order given.
  void before_publish(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // A writer's replacing step: at publish() when the run stages, else now.
  static void replacing(StagedWrites* staged, std::function<void()> step) {
    if (staged) {
      staged->before_publish(std::move(step));
    } else {
      step();
    }
  }
  // Once the readers are gone: the writers' steps, the staged rows and write-backs into the
  // book, the staging emptied. Throws DbError.
  void publish();

 private:
  Db& db_;
  StagedLog log_;
  std::vector<std::pair<std::string, std::string>> columns_;  // of each book table staged
  std::vector<std::function<void()>> steps_;
};

}  // namespace tarvo::app
