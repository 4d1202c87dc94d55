// Where a writing run stores its rows while other connections read the book.
//
// A run on several threads reads the book through connections of its own while the run's
// connection holds its write transaction; no page may go into the book's file before those
// readers are gone, so a run that wrote straight into the book would hold every changed page
// in its cache until the end, and its memory would grow with the book. Instead, until the
// readers are done, the rows go into tables of the connection's temporary database (which
// spills to a file of its own, never into the book), and publish() then does in the book, in
// the same transaction, what the run would have done: first each writer's replacing of the
// period's earlier rows, in the order the writers were made, then the staged rows, in the
// order they came, and the loans' write-backs. Nothing reaches the book before publish(), so a
// run that stops or fails before it leaves the book as it was; after it, the book's journal
// keeps that promise as for a run on one thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

class StagedWrites {
 public:
  // Makes the staging tables in the connection's temporary database. Throws DbError.
  explicit StagedWrites(Db& db);

  // The table a writer inserts into in place of the book's table (results, loan_outcomes,
  // run_halts, loan_calls, period_traces): the same columns in the same order.
  static std::string table(const char* book_table);
  // The table a writer inserts into: the staging table when the run stages, else the book's.
  static std::string target(const StagedWrites* staged, const char* book_table) {
    return staged ? table(book_table) : std::string(book_table);
  }
  // The staging of the loans' write-backs: (f_ult_int, per_i, loan), in that order.
  static constexpr const char* kWriteBacks = "temp.staged_write_backs";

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
  // book, the staging tables emptied. Throws DbError.
  void publish();

 private:
  Db& db_;
  std::vector<std::function<void()>> steps_;
};

}  // namespace tarvo::app
