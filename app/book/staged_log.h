// The rows a writing run stages, kept as their bound values one after another.
//
// A writer's RowInsert into a staging table (StagedWrites) appends the row's values to the
// table's log: a type byte each, then 8 bytes for an integer or a real, or a 4-byte length and
// the bytes for a text or a BLOB. No statement is stepped, no b-tree is built and no page is
// written for a staged row. Past kChunk bytes the log's tail goes, as one BLOB,
// into a table of the temporary database (temp.staged_chunks), which spills into a file of
// SQLite's temporary folder as any temporary table does, so memory does not grow with the book
// and a temporary file that fails is told as one. A scan of the table gives the rows back in
// the order they came (their rowid), so that one INSERT ... SELECT appends them to the book's
// b-trees through one cursor, in key order, as a run on one thread would have.
//
// The staging table is a virtual table of the connection's temporary database (module
// tarvo_staged) that reads its log and takes no row from SQL.
//
//   RowInsert r(log.table("staged_results", "period, seq, ..."));  // CREATE VIRTUAL TABLE
//   r.bind(1, period).bind(2, seq)...; r.step();                        // appends
//   INSERT INTO main.results (period, seq, ...) SELECT * FROM temp.staged_results ORDER BY rowid
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

class StagedLog {
 public:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;

  // Registers the module tarvo_staged on the connection, whose tables read the logs made
  // here, one a table, and makes temp.staged_chunks. Throws DbError.
  explicit StagedLog(Db& db);
  ~StagedLog();
  StagedLog(const StagedLog&) = delete;
  StagedLog& operator=(const StagedLog&) = delete;

  struct Table;  // one staging table's log
  // temp.<name> with these columns (SQL identifiers, comma-separated), made the first time.
  // Throws DbError.
  Table& table(const std::string& name, std::string_view columns);
  // Whether temp.<name> was made.
  bool has(const std::string& name) const;
  // Every log emptied, temp.staged_chunks too. Throws DbError.
  void clear();

 private:
  Db& db_;
  std::vector<std::unique_ptr<Table>> tables_;
  void* aux_ = nullptr;  // the module's, which the connection owns
};

struct StagedLog::Table {
  std::string name;
  std::int64_t number = 0;  // its chunks' tab in temp.staged_chunks
  std::size_t columns = 0;
  std::vector<std::uint8_t> tail;  // the rows not yet in a chunk
  std::int64_t rows = 0;
  Db* db = nullptr;
  std::optional<Stmt> flush;  // the tail into temp.staged_chunks
};

// How a writer inserts its rows: a prepared statement, or the rows appended to a staging
// table's log with no statement at all (the values of ?1, ?2, ... in the order of its
// columns). Binding is as Stmt's: values bound with a view must stay as they are until the
// row is stepped; the others are copied, and every value stays bound until it is rebound.
class RowInsert {
 public:
  RowInsert() = default;
  explicit RowInsert(Stmt s) : stmt_(std::move(s)) {}
  explicit RowInsert(StagedLog::Table& t);

  RowInsert& bind(int i, std::string_view v);
  RowInsert& bind(int i, double v);
  RowInsert& bind(int i, std::int64_t v);
  RowInsert& bind_null(int i);
  RowInsert& bind_blob(int i, std::span<const std::uint8_t> v);
  RowInsert& bind_view(int i, std::string_view v);
  RowInsert& bind_blob_view(int i, std::span<const std::uint8_t> v);
  // Inserts the row (appends it). Throws DbError.
  void step();
  void reset();

 private:
  struct Value {
    int type = 5;  // SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0;
    std::string owned;            // a copied text or BLOB
    const void* bytes = nullptr;  // a text or BLOB: owned's, or the caller's
    std::size_t size = 0;
  };
  Value& at(int i);

  Stmt stmt_;
  StagedLog::Table* table_ = nullptr;
  std::vector<Value> values_;
};

}  // namespace tarvo::app
