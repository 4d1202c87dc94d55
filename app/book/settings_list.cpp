#include "app/book/settings_list.h"

#include "app/book/book.h"
#include "app/book/book_settings.h"
#include "app/show/table.h"

namespace tarvo::app {

namespace {

// The book's own settings have no employee: "" in the machine forms, "(book)" for a person.
// The CSV is the settings table's own columns, so that it imports into another book.
std::vector<ListColumn<Setting>> setting_columns() {
  return {
      {{"employee", Align::text, 19},
       [](const Setting& s) {
         return s.scope.empty() ? Cell(s.scope).shown_as("(book)") : Cell(s.scope);
       }},
      {{"name", Align::text, 19}, [](const Setting& s) { return Cell(s.name); }},
      {{"value", Align::text, 10}, [](const Setting& s) { return Cell(s.value); }},
      {{"default", Align::text, 8}, [](const Setting& s) { return Cell(s.default_value); }},
      {{"description"}, [](const Setting& s) { return Cell(s.description); }},
      {{"type_name"}, [](const Setting& s) { return Cell(s.type_name); }, in_json},
  };
}

}  // namespace

Result<void> show_settings(const SettingsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  const std::vector<Setting> all = list_settings(*db);
  Listing<Setting> listing(out, a.format, setting_columns());
  for (const Setting& s : all) listing.add(s);
  if (!listing.finish()) return table_failure();
  return flush_output(out);
}

}  // namespace tarvo::app
