// What a run writes into the book, inside the run's transaction: the period's rows replace its
// earlier ones in the results table, numbered in the order they were appended, and the
// write-backs of each loan (MSP:F_Ult_Int, MSP:Per_I) update the loans table when they changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/book/sqlite_db.h"
#include "app/book/staged_writes.h"
#include "app/run/loan_cursor.h"
#include "host/record_view.h"

namespace tarvo::app {

class ResultsTable {
 public:
  // Deletes the period's earlier results. Throws DbError. staged: the rows and write-backs go
  // there until it publishes them, and the earlier results are deleted then.
  ResultsTable(Db& db, const std::string& period, StagedWrites* staged = nullptr);

  void add(std::string_view employee, std::string_view loan, std::string_view concept_code,
           double amount);
  // Stores MSP:F_Ult_Int and MSP:Per_I of msp for the loan when they differ from the loaded.
  void write_back(const LoadedLoan& loan, host::ConstRecordView msp);

 private:
  RowInsert insert_, update_;
  std::int64_t seq_ = 0;
};

}  // namespace tarvo::app
