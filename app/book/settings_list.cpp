#include "app/book/settings_list.h"

#include "app/book/book.h"
#include "app/book/book_settings.h"
#include "app/show/printable.h"

namespace tarvo::app {

Result<void> show_settings(const SettingsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  std::vector<Setting> all;
  try {
    all = list_settings(*db);
  } catch (const DbError& e) {
    return failure(a.book + ": " + e.what());
  }
  auto or_null = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
  if (a.format == Format::json) {
    Json j = Json::array();
    for (const Setting& s : all) {
      j.push_back({{"employee", s.scope},
                   {"name", s.name},
                   {"value", s.value},
                   {"default", or_null(s.default_value)},
                   {"description", or_null(s.description)},
                   {"type_name", or_null(s.type_name)}});
    }
    out.write(dump_json(j, 2) + "\n");
  } else if (a.format == Format::csv) {
    out.write("employee,name,value,default,description\n");
    for (const Setting& s : all) {
      out.write(csv_field(s.scope) + "," + csv_field(s.name) + "," + csv_field(s.value) + "," +
                csv_field(s.default_value.value_or("")) + "," +
                csv_field(s.description.value_or("")) + "\n");
    }
  } else {
    auto cell = [](std::string s, std::size_t w) {
      s.append(s.size() < w ? w - s.size() : 1, ' ');
      return s;
    };
    out.write(cell("employee", 21) + cell("name", 21) + cell("value", 12) + cell("default", 10) +
              "description\n");
    for (const Setting& s : all) {
      out.write(cell(s.scope.empty() ? "(book)" : printable(s.scope), 21) +
                cell(printable(s.name), 21) + cell(printable(s.value), 12) +
                cell(printable(s.default_value.value_or("")), 10) +
                printable(s.description.value_or("")) + "\n");
    }
  }
  return flush_output(out);
}

}  // namespace tarvo::app
