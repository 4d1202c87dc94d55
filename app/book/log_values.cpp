// How the change log writes a value: as JSON text (change_log.h), into buffers of the caller.
#include <sqlite3.h>

#include <charconv>

#include "app/book/change_log.h"
#include "app/book/close_change_set.h"

namespace tarvo::app {

namespace {

// The log writes each value as JSON text itself, into buffers that every row reuses: an
// import of millions of rows writes that many rows of the log, and building a JSON object of
// each first cost more than the import.
void append_text(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// A real as its shortest text that reads back as the same double, with a point when it has
// none, so that it reads back as a real and not an integer.
void append_real(std::string& out, double d) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  const std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  out += t;
  if (t.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_value(std::string& out, sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_value_int64(v));
      out.append(buf, r.ptr);
      return;
    }
    case SQLITE_FLOAT:
      append_real(out, sqlite3_value_double(v));
      return;
    case SQLITE_TEXT:
      append_text(out, std::string_view(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                        static_cast<std::size_t>(sqlite3_value_bytes(v))));
      return;
    case SQLITE_BLOB: {
      // A run's records as it loaded them: the bytes in hex, under a key that no other value
      // takes.
      static constexpr char kHex[] = "0123456789abcdef";
      const auto* b = static_cast<const unsigned char*>(sqlite3_value_blob(v));
      out += "{\"blob\":\"";
      for (int i = 0; i < sqlite3_value_bytes(v); ++i) {
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 15];
      }
      out += "\"}";
      return;
    }
    default:
      out += "null";
  }
}

void add_column(std::string& obj, std::string_view col, sqlite3_value* v) {
  obj += obj.size() > 1 ? "," : "";
  append_text(obj, col);
  obj += ':';
  append_value(obj, v);
}

}  // namespace

std::string key_text(std::span<const SqlValue> key) {
  std::string out = "[";
  for (const SqlValue& v : key) {
    if (out.size() > 1) out += ',';
    switch (v.kind) {
      case SqlKind::null:
        out += "null";
        break;
      case SqlKind::integer: {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v.whole);
        out.append(buf, r.ptr);
        break;
      }
      case SqlKind::real:
        append_real(out, v.real);
        break;
      case SqlKind::text:
        append_text(out, v.text);
        break;
    }
  }
  out += ']';
  return out;
}

void append_log_value(std::string& out, sqlite3_value* v) {
  append_value(out, v);
}

void append_log_column(std::string& obj, std::string_view column, sqlite3_value* v) {
  add_column(obj, column, v);
}

}  // namespace tarvo::app
