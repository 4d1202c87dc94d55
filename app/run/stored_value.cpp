/*
 * Reads one column of the current row as a text, real, integer or date, checks it against the
 * field's limits and copies it into a host record. load_into() picks the reader by the field's
 * kind, and a value that fails a check ends in bad(), which throws. With strict set, the readers
 * rely on the column's declared type and skip most type checks, but the checks of length, range
 * and form still run.
 */
#include "app/run/stored_value.h"

#include <cmath>

#include "app/book/book.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"
#include "app/show/small_words.h"

namespace tarvo::app {

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "an integer";
    case SQLITE_FLOAT:
      return "a real";
    case SQLITE_TEXT:
      return "a text";
    case SQLITE_BLOB:
      return "a blob";
    default:
      return "NULL";
  }
}

}  // namespace

std::string StoredValue::shown() const {
  // The type stored decides the form, whatever the field expects, so a message shows what the book
  // really holds. A blob appears only as its size.
  switch (sqlite3_column_type(q.get(), col)) {
    case SQLITE_INTEGER:
      return std::to_string(q.integer(col));
    case SQLITE_FLOAT:
      return format_real(q.real(col));
    case SQLITE_TEXT:
      return quote_value(q.text(col));
    case SQLITE_BLOB:
      return "(" + count_of(static_cast<std::size_t>(sqlite3_column_bytes(q.get(), col)), "byte") +
             ")";
    default:
      return "NULL";
  }
}

// This never returns, and the readers depend on it: date() dereferences its parsed result straight
// after the call.
void StoredValue::bad(const std::string& value, const std::string& what) const {
  std::string where = std::string(whose) + " " + quote_text(key) + ": ";
  if (!table.empty()) where += std::string(table) + ".";
  throw BadValue{where + std::string(c.name) + " " + value + " " + what};
}

std::string_view StoredValue::text() const {
  // A STRICT TEXT column holds a text or NULL: the text is taken as it is.
  std::string_view v = strict ? q.text(col) : std::string_view{};
  // A column that is not strict always comes here, a strict one only when its view has no data.
  // The type is tested before the text is read, because SQLite would otherwise convert a number to
  // text.
  if (v.data() == nullptr) {
    const int type = sqlite3_column_type(q.get(), col);
    if (type != SQLITE_TEXT) {
      bad(shown(), std::string("is ") + storage_name(type) + ", not a text");
    }
    v = q.text(col);
  }
  // In line: the texts are short, and a call to memchr costs more than the loop.
  for (const char ch : v) {
    if (ch == '\0') bad(shown(), "holds a NUL byte");
  }
  // The limit counts bytes, not characters, and a text of exactly max_len bytes passes.
  if (v.size() > c.max_len) {
    bad(shown(), "is " + std::to_string(v.size()) + " bytes long, more than the field's " +
                     std::to_string(c.max_len));
  }
  return v;
}

double StoredValue::real() const {
  // A STRICT REAL column holds a REAL, or NULL where no row was joined, which reads as 0.0.
  if (!strict) {
    const int type = sqlite3_column_type(q.get(), col);
    if (type == SQLITE_NULL && null_is_zero) return 0.0;
    // An integer is accepted as well, since SQLite converts it: a stored 5 reads as 5.0.
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
      bad(shown(), std::string("is ") + storage_name(type) + ", not a real");
    }
  }
  const double v = q.real(col);
  // Infinity is caught here, ahead of the range test, so that it gets its own message.
  if (!std::isfinite(v)) bad(shown(), "is not a finite real");
  if (!(std::fabs(v) <= c.max_abs)) bad(shown(), "is outside " + real_range(c.max_abs));
  return v;
}

std::int64_t StoredValue::integer() const {
  if (!strict) {
    const int type = sqlite3_column_type(q.get(), col);
    if (type != SQLITE_INTEGER) {
      bad(shown(), std::string("is ") + storage_name(type) + ", not an integer");
    }
  }
  const std::int64_t v = q.integer(col);
  // Both bounds are themselves allowed.
  if (v < c.min || v > c.max) {
    bad(shown(), "is outside " + std::to_string(c.min) + " to " + std::to_string(c.max));
  }
  return v;
}

host::StoredDate StoredValue::date() const {
  std::string_view v;
  if (strict) {
    v = q.text(col);
    // NULL means no date and gives an empty StoredDate, where text() would refuse it.
    if (v.data() == nullptr) return {};  // a STRICT TEXT column holds a text or NULL
  } else {
    const int type = sqlite3_column_type(q.get(), col);
    if (type == SQLITE_NULL) return {};
    if (type != SQLITE_TEXT) {
      bad(shown(), std::string("is ") + storage_name(type) + ", not a date");
    }
    v = q.text(col);
  }
  const auto d = parse_iso_date(v);
  if (!d) bad(shown(), "is not a date");
  return *d;
}

std::string_view StoredValue::load_into(host::RecordView rec) const {
  const RecordField& f = c.field;
  switch (f.kind) {
    case FieldKind::text: {
      const std::string_view v = text();
      rec.set(host::TextField{f.offset, f.width}, v);
      // This view is of the statement's column, not of rec; SQLite keeps such bytes only until the
      // statement is stepped, reset or finalized.
      return v;
    }
    case FieldKind::real:
      rec.set(host::RealField{f.offset}, real());
      break;
    case FieldKind::long_:
      // integer() has held the value to c.min and c.max, so the cast keeps it whole as long as
      // those bounds fit in 32 bits.
      rec.set(host::LongField{f.offset}, static_cast<std::int32_t>(integer()));
      break;
    case FieldKind::date:
      rec.set(host::DateField{f.offset}, date());
      break;
    case FieldKind::none:
      break;
  }
  return {};
}

}  // namespace tarvo::app
