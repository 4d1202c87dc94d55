// What a close writes, worked out before it takes the write lock.
//
// A close reads much: every loan's inputs, fingerprinted again as its run did, and each
// charged loan's schedule. It writes a row or two a loan. Were it to read under the write lock,
// every other command that writes (a clerk's run of the next period) would wait for all of it,
// and fail after its wait. So the close reads under a read transaction and puts what it will
// write into temp.close_plan, a table of its own connection that the book never holds: one row
// a loan, in key order, with the date it moves (close_loans) and the ledger it posts
// (close_ledger). Then it lets go of the book, takes the write lock, makes sure that no other
// connection wrote the book in between (PRAGMA data_version, which moves with every commit of
// another connection), and writes the plan in one transaction: the rows of close_loans and
// close_ledger appended in key order, each loan's row updated once, each balance once. When
// another command did write in between, the plan may be stale: the close works it out again
// from the book as it now is, its checks first.
#pragma once

#include <cstdint>
#include <string>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

// A loan whose last interest date moves: ?1 loan, ?2 f_ult_int before (NULL: none), ?3 after.
inline constexpr const char* kPlanDate =
    "INSERT INTO temp.close_plan (loan, moved, f_ult_int_before, f_ult_int_after) "
    "VALUES (?1, 1, ?2, ?3)";
// A loan whose ledger is posted: ?1 loan, ?2 concept, ?3 balance before, ?4 after,
// ?5 amortizado before, ?6 after, ?7 entry, ?8 next entry (NULL: none), ?9 passed, ?10 settled.
inline constexpr const char* kPlanPosting =
    "INSERT INTO temp.close_plan (loan, posted, concept, balance_before, balance_after, "
    "amortizado_before, amortizado_after, entry, next_entry, passed, settled) "
    "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) ON CONFLICT (loan) DO UPDATE SET "
    "posted = 1, concept = ?2, balance_before = ?3, balance_after = ?4, amortizado_before = ?5, "
    "amortizado_after = ?6, entry = ?7, next_entry = ?8, passed = ?9, settled = ?10";

// An empty plan on db's connection. Throws DbError.
void start_plan(Db& db);

// Inside the close's write transaction, once the close's row `close` is in: writes the plan
// (rule: tarvo.ledger as the close read it). Throws DbError.
void write_plan(Db& db, std::int64_t close, const std::string& rule);

// The data version of a connection (pragma_value): it moves when another connection commits a
// change to the book.
inline constexpr const char* kDataVersion = "PRAGMA main.data_version";

}  // namespace tarvo::app
