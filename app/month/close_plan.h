// What a close writes, worked out before it takes the write lock.
//
// A close reads much: every loan's inputs, fingerprinted again as its run did, and each
// charged loan's schedule. It writes a row of its own a loan and changes the loan's. Were it to
// read under the write lock, every other command that writes (a clerk's run of the next period)
// would wait for all of it, and fail after its wait. So the close reads under a read
// transaction and puts what it will write into temp.close_plan, a table of its own connection
// that the book never holds: one row a loan, in key order, with the date it moves and the
// ledger it posts. Then it lets go of the book, takes the write lock, makes sure that no other
// connection wrote the book in between (PRAGMA data_version, which moves with every commit of
// another connection), and writes the plan in one transaction: the rows of close_rows appended
// in key order, each loan's row updated once, each balance once. When another command did
// write in between, the plan may be stale: the close works it out again from the book as it
// now is, its checks first.
#pragma once

#include <cstdint>
#include <string>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// A loan's row of the plan: ?1 loan; its date, ?2 moved (0 or 1; then the rest NULL), ?3
// f_ult_int before (NULL: none), ?4 after; its ledger, ?5 posted (0 or 1; then the rest NULL),
// ?6 concept, ?7 balance before, ?8 after, ?9 amortizado before, ?10 after, ?11 entry, ?12 next
// entry (NULL: none), ?13 passed, ?14 settled.
inline constexpr const char* kPlanRow =
    "INSERT INTO temp.close_plan (loan, moved, f_ult_int_before, f_ult_int_after, posted, "
    "concept, balance_before, balance_after, amortizado_before, amortizado_after, entry, "
    "next_entry, passed, settled) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
    "?13, ?14)";

// An empty plan on db's connection. Throws DbError.
void start_plan(Db& db);

// Inside the close's write transaction, once the close's row `close` is in (with tarvo.ledger
// as the close read it): writes the plan. Throws DbError.
void write_plan(Db& db, std::int64_t close);

// The data version of a connection (pragma_value): it moves when another connection commits a
// change to the book.
inline constexpr const char* kDataVersion = "PRAGMA main.data_version";

}  // namespace tarvo::app
