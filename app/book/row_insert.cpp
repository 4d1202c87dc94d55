/*
 * Takes one row's column values and either passes them to a prepared statement or, when a staged
 * table is set, appends the row to that table's in-memory tail. Each bind call stores a value in
 * its column's slot, and step() encodes the slots in column order. Once the tail reaches a chunk,
 * step() hands it to the table's flush statement and empties it.
 */
#include "app/book/staged_log.h"

namespace tarvo::app {

RowInsert::RowInsert(StagedLog::Table& t) : table_(&t), values_(t.columns) {}

RowInsert::Value& RowInsert::at(int i) {
  // Columns count from 1 as in SQLite; an i of 0 wraps to a huge k, and the i < 1 test rejects it.
  const auto k = static_cast<std::size_t>(i - 1);
  if (i < 1 || k >= values_.size())
    throw DbError(SQLITE_RANGE, table_->name + ": no column " + std::to_string(i));
  return values_[k];
}

RowInsert& RowInsert::bind(int i, std::string_view v) {
  if (!table_) {
    stmt_.bind(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_TEXT;
  x.owned.assign(v);
  x.bytes = x.owned.data();
  x.size = v.size();
  return *this;
}

RowInsert& RowInsert::bind(int i, double v) {
  if (!table_) {
    stmt_.bind(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_FLOAT;
  x.real = v;
  return *this;
}

RowInsert& RowInsert::bind(int i, std::int64_t v) {
  if (!table_) {
    stmt_.bind(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_INTEGER;
  x.integer = v;
  return *this;
}

RowInsert& RowInsert::bind_null(int i) {
  if (!table_) {
    stmt_.bind_null(i);
    return *this;
  }
  // The slot's old bytes may stay, since step() looks at the type first and writes none for a
  // null.
  at(i).type = SQLITE_NULL;
  return *this;
}

RowInsert& RowInsert::bind_blob(int i, std::span<const std::uint8_t> v) {
  if (!table_) {
    stmt_.bind_blob(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_BLOB;
  x.owned.assign(reinterpret_cast<const char*>(v.data()), v.size());
  x.bytes = x.owned.data();
  x.size = v.size();
  return *this;
}

// Keeps only the pointer when staging, so the caller's text must stay alive and unchanged until
// step() has copied it.
RowInsert& RowInsert::bind_view(int i, std::string_view v) {
  if (!table_) {
    stmt_.bind_view(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_TEXT;
  x.bytes = v.data();
  x.size = v.size();
  return *this;
}

RowInsert& RowInsert::bind_blob_view(int i, std::span<const std::uint8_t> v) {
  if (!table_) {
    stmt_.bind_blob_view(i, v);
    return *this;
  }
  Value& x = at(i);
  x.type = SQLITE_BLOB;
  x.bytes = v.data();
  x.size = v.size();
  return *this;
}

// Staged values stay in their slots, so a column not bound again repeats its value in the next
// row.
void RowInsert::reset() {
  if (!table_) stmt_.reset();
}

void RowInsert::step() {
  if (!table_) {
    stmt_.step();
    return;
  }
  std::vector<std::uint8_t>& out = table_->tail;
  const auto put = [&out](const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (const Value& x : values_) {
    out.push_back(static_cast<std::uint8_t>(x.type));
    switch (x.type) {
      case SQLITE_INTEGER:
        put(&x.integer, sizeof x.integer);
        break;
      case SQLITE_FLOAT:
        put(&x.real, sizeof x.real);
        break;
      case SQLITE_TEXT:
      case SQLITE_BLOB: {
        const auto n = static_cast<std::uint32_t>(x.size);
        // The length goes before the bytes so that a reader can find the next value: the text "ab"
        // takes 1 + 4 + 2 = 7 bytes.
        put(&n, sizeof n);
        if (n) put(x.bytes, n);
        break;
      }
      default:
        break;  // NULL: the type byte alone
    }
  }
  ++table_->rows;
  // Past a chunk, the tail goes into the temporary database as one BLOB.
  if (out.size() >= StagedLog::kChunk) {
    // SQLite refuses a bind on a statement that has been stepped and not reset. The size is tested
    // only after a whole row, so no row is split between chunks.
    table_->flush->reset();
    table_->flush->bind_blob_view(2, out);
    table_->flush->step();
    // Must follow the step, because the blob was bound as a view of this buffer.
    out.clear();
  }
}

}  // namespace tarvo::app
