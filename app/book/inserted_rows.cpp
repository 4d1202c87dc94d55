/*
 * Keeps a compact record of the rows a command inserted, so that they can later be found again and
 * compared with what was put in. InsertedRows gathers rows into runs whose keys count up by one,
 * and writes each run as its first key, its length and a fingerprint of its rows' values, not the
 * values themselves. The calls go start, add for the table's rows, then start again or finish.
 * for_each_inserted_run reads those bytes back in the same layout, and RunRows selects a run's
 * rows by key range and takes their fingerprint anew.
 */
#include "app/book/inserted_rows.h"

#include <cstring>

#include "app/book/stored_bytes.h"

namespace tarvo::app {

namespace {

// The first byte of a stored record; the reader refuses a record that begins with another.
constexpr char kForm = 1;

void put_name(std::string& out, std::string_view s) {
  put_number(out, s.size());
  out += s;
}

// Both add and as_inserted feed values through here: a change in how a value is fed makes
// fingerprints already stored differ from those taken anew.
void add_to(Fingerprint& fp, const SqlValue& v) {
  switch (v.kind) {
    case SqlKind::null:
      fp.add_null();
      return;
    case SqlKind::integer:
      fp.add(v.whole);
      return;
    case SqlKind::real:
      // A zero as +0: the book may give back -0 as 0.
      fp.add(v.real == 0 ? 0.0 : v.real);
      return;
    case SqlKind::text:
      fp.add(v.text);
      return;
  }
}

// The stored form read from its start; every read checks that the bytes are there.
class Reader : public StoredReader {
 public:
  explicit Reader(std::span<const std::uint8_t> b)
      : StoredReader(b, "a change set's inserted rows") {}
};

}  // namespace

void bind_value(Stmt& s, int i, const SqlValue& v) {
  switch (v.kind) {
    case SqlKind::null:
      s.bind_null(i);
      return;
    case SqlKind::integer:
      s.bind(i, v.whole);
      return;
    case SqlKind::real:
      s.bind(i, v.real);
      return;
    case SqlKind::text:
      s.bind(i, v.text);
      return;
  }
}

// The kinds must agree first, so the integer 1 and the real 1.0 are not the same.
bool same_value(const SqlValue& a, const SqlValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case SqlKind::null:
      return true;
    case SqlKind::integer:
      return a.whole == b.whole;
    case SqlKind::real:
      return a.real == b.real;
    case SqlKind::text:
      return a.text == b.text;
  }
  return false;
}

SqlValue column_value(const Stmt& s, int col) {
  SqlValue v;
  switch (sqlite3_column_type(s.get(), col)) {
    case SQLITE_NULL:
      break;
    case SQLITE_INTEGER:
      v.kind = SqlKind::integer;
      v.whole = s.integer(col);
      break;
    case SQLITE_FLOAT:
      v.kind = SqlKind::real;
      v.real = s.real(col);
      break;
    // A blob comes here too and is taken as text.
    default:
      v.kind = SqlKind::text;
      v.text = s.text(col);
      break;
  }
  return v;
}

void InsertedRows::start(std::string_view table, std::vector<std::string> key,
                         std::vector<std::size_t> key_at) {
  // The former table must be written out before its name and key are replaced below, since
  // end_table uses both.
  end_table();
  table_ = table;
  key_ = std::move(key);
  key_at_ = std::move(key_at);
  // Prefix sharing begins afresh with each table, as the reader's texts do.
  before_text_.assign(key_.size(), std::string());
}

// A row joins the open run when its key columns before the last equal those of the run's first row
// and the last is the integer that comes next. With a first key of (A, 5) and three rows counted,
// (A, 8) joins; (A, 9) or (B, 8) begins a new run.
void InsertedRows::add(std::span<const SqlValue> row) {
  ++rows_;
  const std::size_t k = key_at_.size();
  bool follows = count_ > 0;
  for (std::size_t c = 0; follows && c < k; ++c) {
    const SqlValue& v = row[key_at_[c]];
    if (c + 1 < k) {
      follows = same_value(v, first_[c]);
    } else {
      follows = v.kind == SqlKind::integer && first_[c].kind == SqlKind::integer &&
                v.whole == first_[c].whole + count_;
    }
  }
  if (!follows) {
    // Writes the old run while first_ still holds its key.
    end_run();
    first_.resize(k);
    first_text_.resize(k);
    for (std::size_t c = 0; c < k; ++c) {
      first_[c] = row[key_at_[c]];
      if (first_[c].kind == SqlKind::text) {
        // The run outlives the caller's row, so the text is copied and the value pointed at the
        // copy.
        first_text_[c].assign(first_[c].text);
        first_[c].text = first_text_[c];
      }
    }
  }
  ++count_;
  // All the row's values count, not only its key, so a later change to another column shows as
  // well.
  for (const SqlValue& v : row) add_to(fp_, v);
}

void InsertedRows::end_run() {
  if (count_ == 0) return;
  for (std::size_t c = 0; c < first_.size(); ++c) {
    const SqlValue& v = first_[c];
    runs_ += static_cast<char>(v.kind);
    switch (v.kind) {
      case SqlKind::null:
        break;
      case SqlKind::integer: {
        put_number(runs_, zigzag(v.whole));
        break;
      }
      case SqlKind::real: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v.real, sizeof bits);
        for (int i = 0; i < 8; ++i) runs_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
        break;
      }
      case SqlKind::text: {
        // A text is stored as the length it shares with the same column's text in the run before,
        // then the rest: "L-1002" after "L-1001" gives 5 and "2".
        std::string& before = before_text_[c];
        std::size_t shared = 0;
        while (shared < before.size() && shared < v.text.size() &&
               before[shared] == v.text[shared]) {
          ++shared;
        }
        put_number(runs_, shared);
        put_name(runs_, v.text.substr(shared));
        before.assign(v.text);
        break;
      }
    }
  }
  put_number(runs_, static_cast<std::uint64_t>(count_));
  const std::uint64_t h = fp_.digest64();
  for (int i = 0; i < 8; ++i) runs_ += static_cast<char>((h >> (8 * i)) & 0xFF);
  ++table_runs_;
  count_ = 0;
  fp_.clear();
}

void InsertedRows::end_table() {
  end_run();
  if (table_runs_ == 0) return;
  // Written only once a table has runs, so a record without rows stays empty, which the reader
  // takes as no runs.
  if (out_.empty()) out_ += kForm;
  put_name(out_, table_);
  put_number(out_, key_.size());
  for (const std::string& k : key_) put_name(out_, k);
  put_number(out_, table_runs_);
  out_ += runs_;
  runs_.clear();
  table_runs_ = 0;
}

std::string InsertedRows::finish() {
  end_table();
  return std::move(out_);
}

std::vector<SqlValue> InsertedRun::key_of(std::int64_t i) const {
  std::vector<SqlValue> k(first.begin(), first.end());
  // Only the last key column moves: from a first value of 5, i = 2 gives 7.
  if (!k.empty()) k.back().whole += i;
  return k;
}

// The run handed to f looks into vectors that the next run overwrites, so f must copy what it
// wants to keep.
void for_each_inserted_run(std::span<const std::uint8_t> stored,
                           const std::function<void(const InsertedRun&)>& f) {
  if (stored.empty()) return;
  Reader r(stored);
  if (r.byte() != kForm) throw r.damaged();
  std::vector<std::string> key, texts;
  std::vector<SqlValue> first;
  while (!r.done()) {
    InsertedRun run;
    run.table = r.bytes(r.number());
    const std::uint64_t columns = r.number();
    // Bounds what damaged bytes can make the resize below allocate.
    if (columns > 64) throw r.damaged();
    key.resize(static_cast<std::size_t>(columns));
    for (std::string& k : key) k.assign(r.bytes(r.number()));
    texts.assign(key.size(), std::string());
    first.assign(key.size(), SqlValue{});
    run.key = key;
    run.first = first;
    for (std::uint64_t n = r.number(); n > 0; --n) {
      for (std::size_t c = 0; c < key.size(); ++c) {
        SqlValue& v = first[c];
        v.kind = static_cast<SqlKind>(r.byte());
        switch (v.kind) {
          case SqlKind::null:
            break;
          case SqlKind::integer: {
            v.whole = unzigzag(r.number());
            break;
          }
          case SqlKind::real: {
            std::uint64_t bits = 0;
            const std::string_view b = r.bytes(8);
            for (std::size_t i = 0; i < 8; ++i)
              bits |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(b[i])) << (8 * i);
            std::memcpy(&v.real, &bits, sizeof bits);
            break;
          }
          case SqlKind::text: {
            const std::uint64_t shared = r.number();
            // A longer prefix than the text before it would be padded with zero bytes by the
            // resize.
            if (shared > texts[c].size()) throw r.damaged();
            texts[c].resize(static_cast<std::size_t>(shared));
            texts[c] += r.bytes(r.number());
            // Set after the append, which may move the string's bytes.
            v.text = texts[c];
            break;
          }
          default:
            throw r.damaged();
        }
      }
      run.count = static_cast<std::int64_t>(r.number());
      const std::string_view h = r.bytes(8);
      run.fingerprint = 0;
      for (std::size_t i = 0; i < 8; ++i)
        run.fingerprint |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(h[i])) << (8 * i);
      // A run has at least one row, and only an integer last key can be counted up to a second.
      if (run.count < 1 ||
          (run.count > 1 && (first.empty() || first.back().kind != SqlKind::integer)))
        throw r.damaged();
      f(run);
    }
  }
}

// For a key (a, b) the condition is a = ?1 AND b >= ?2 AND b <= ?3; a run of three from (A, 5)
// binds A, 5 and 7. Statements are kept by table name alone, so one map must serve a single verb,
// and a table's key columns must stay the same from run to run.
Stmt& RunRows::bound(const InsertedRun& run, std::map<std::string, Stmt, std::less<>>& made,
                     std::string_view verb) {
  const std::size_t k = run.key.size();
  auto s = made.find(run.table);
  if (s == made.end()) {
    std::string sql = std::string(verb) + " FROM " + ident(run.table) + " WHERE ";
    for (std::size_t c = 0; c < k; ++c) {
      const std::string p = std::to_string(c + 1);
      sql +=
          (c ? " AND " : "") + ident(run.key[c]) +
          (c + 1 < k ? " = ?" + p
                     : " >= ?" + p + " AND " + ident(run.key[c]) + " <= ?" + std::to_string(k + 1));
    }
    // The fingerprint depends on the order of the rows, so they are read in the order the run
    // counts them.
    if (verb != "DELETE" && k > 0) sql += " ORDER BY " + ident(run.key[k - 1]);
    s = made.emplace(std::string(run.table), Stmt(db_.get(), sql)).first;
  }
  Stmt& q = s->second;
  q.reset();
  for (std::size_t c = 0; c < k; ++c) bind_value(q, static_cast<int>(c + 1), run.first[c]);
  if (k > 0) bind_value(q, static_cast<int>(k + 1), run.key_of(run.count - 1).back());
  return q;
}

// True when the key range holds just as many rows as were inserted, with the same values. f sees
// each row before the answer is known, so what it gathers counts only if the result is true.
bool RunRows::as_inserted(const InsertedRun& run, const std::function<void(const Stmt&)>& f) {
  Stmt& rows = select(run);
  Fingerprint fp;
  std::int64_t n = 0;
  const int columns = sqlite3_column_count(rows.get());
  while (rows.step()) {
    ++n;
    for (int c = 0; c < columns; ++c) add_to(fp, column_value(rows, c));
    if (f) f(rows);
  }
  rows.reset();
  return n == run.count && fp.digest64() == run.fingerprint;
}

}  // namespace tarvo::app
