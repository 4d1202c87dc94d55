// The change log keeps a session's changeset packed, and unpacks it to the session's own bytes,
// whatever values its rows hold.
#define SQLITE_ENABLE_SESSION 1
// Both switches have to stand before sqlite3.h is included, because that header declares the
// session functions only when they are defined.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "app/book/packed_changes.h"
#include "app/book/sqlite_db.h"

namespace tarvo::app {
namespace {

// The changeset of what sql changes in a book of two tables, one with a key of two columns.
std::string changeset_of(const char* sql) {
  // The tables are filled before the session exists, so these rows are the old state and none of
  // the inserts show up in the changeset.
  Db db(":memory:", SQLITE_OPEN_READWRITE);
  db.exec(
      "CREATE TABLE t (k TEXT PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB) WITHOUT ROWID;"
      "CREATE TABLE e (loan TEXT, seq INTEGER, amount REAL, PRIMARY KEY (loan, seq));"
      "INSERT INTO t VALUES ('L000000040', 7, 66629.69, 'CUO', x'0102'),"
      "  ('L000000041', -3, 0.1, 'CUO3', NULL), ('L000000042', 0, 1e300, '', x'');"
      "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 30)"
      "  INSERT INTO e SELECT 'LOAN-' || (x % 7), x, x * 10.25 FROM n;");
  sqlite3_session* s = nullptr;
  EXPECT_EQ(sqlite3session_create(db.get(), "main", &s), SQLITE_OK);
  // Declared after db and so destroyed before it: a session has to be deleted while its connection
  // is still open.
  const std::unique_ptr<sqlite3_session, decltype(&sqlite3session_delete)> session(
      s, &sqlite3session_delete);
  // A null table name attaches every table. Sessions record only tables with a declared primary
  // key, which both tables here have.
  EXPECT_EQ(sqlite3session_attach(s, nullptr), SQLITE_OK);
  db.exec(sql);
  int size = 0;
  void* bytes = nullptr;
  // SQLite allocates the buffer and the caller frees it. The copy below goes by size, since a
  // changeset can hold zero bytes.
  EXPECT_EQ(sqlite3session_changeset(s, &size, &bytes), SQLITE_OK);
  std::string out(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  sqlite3_free(bytes);
  return out;
}

// The span borrows the string's bytes, so the string must outlive it; a temporary lasts only to
// the end of the full expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

TEST(PackedChanges, EachChangesetUnpacksToTheSessionsOwnBytes) {
  struct Case {
    const char* name;
    const char* sql;
    // 0.5 lets the packed form take at most half of the session's size; 1 only demands that
    // packing does not make it larger.
    double at_most;  // of the session's bytes
  };
  // The amounts in e start as seq * 10.25, from 10.25 to 307.5, so taking off 412.37 turns each
  // negative: 10.25 becomes -402.12.
  const Case cases[] = {
      {"reals moved by cents", "UPDATE e SET amount = amount - 412.37", 0.5},
      {"reals that are not cents", "UPDATE e SET amount = amount / 3", 0.8},
      {"a real to -0, to a huge one, from one",
       "UPDATE t SET r = CASE k WHEN 'L000000040' THEN "
       "-0.0 WHEN 'L000000041' THEN 9e15 ELSE 2.5 END",
       1},
      {"texts, integers and blobs changed",
       "UPDATE t SET s = s || 'X', i = i * 9223372036854775 - 1, b = x'ffff00'", 1},
      {"integers at their ends",
       "UPDATE t SET i = CASE k WHEN 'L000000040' THEN -9223372036854775808 ELSE "
       "9223372036854775807 END",
       1},
      {"rows inserted", "INSERT INTO e SELECT loan || 'N', seq, amount FROM e", 0.6},
      {"rows removed", "DELETE FROM e WHERE seq > 3; DELETE FROM t WHERE k = 'L000000041'", 0.6},
      {"a text set to null and texts to the same",
       "UPDATE t SET s = NULL WHERE k = 'L000000040'; UPDATE t SET s = 'CUO' WHERE s = 'CUO3'", 1},
      {"every verb in both tables",
       "INSERT INTO t VALUES ('M1', NULL, NULL, NULL, NULL); UPDATE e SET amount = 0 WHERE seq < 5;"
       "DELETE FROM e WHERE seq = 9; DELETE FROM t WHERE k = 'L000000042'",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string session = changeset_of(c.sql);
    // A statement that changed nothing would leave nothing to pack, and the case would prove
    // nothing.
    ASSERT_FALSE(session.empty());
    const std::optional<std::string> packed = pack_changes(bytes_of(session));
    ASSERT_TRUE(packed);
    // The two forms must be told apart by their bytes alone, in both directions.
    EXPECT_TRUE(packed_changes(bytes_of(*packed)));
    EXPECT_FALSE(packed_changes(bytes_of(session)));
    EXPECT_LE(static_cast<double>(packed->size()), c.at_most * static_cast<double>(session.size()))
        << packed->size() << " of " << session.size();
    EXPECT_EQ(unpack_changes(bytes_of(*packed)), session);
    // Cut short, it is refused rather than read as less than it was.
    EXPECT_THROW(unpack_changes(bytes_of(packed->substr(0, packed->size() - 1))), DbError);
  }
}

}  // namespace
}  // namespace tarvo::app
