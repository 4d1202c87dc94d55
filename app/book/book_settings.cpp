/*
 * Reads and writes the rows of the settings table, keyed by scope and name, where the empty scope
 * stands for the whole book and any other is an employee. set_setting() checks the texts, then
 * looks up the old value through setting_now() in a dry run and a real one alike, so both refuse
 * the same input. The two listing functions share one query.
 */
#include "app/book/book_settings.h"

#include "app/book/book.h"
#include "app/book/change_log.h"
#include "app/show/output.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The limits the importer applies to the settings table.
std::optional<std::string> too_long(std::string_view column, std::string_view v) {
  // The scope of a setting is the employee `tarvo set --employee` names.
  const std::string what = column == "scope" ? "employee" : std::string(column);
  const TableDef* t = find_table("settings");
  for (const Column& c : t->columns) {
    if (c.name != column) continue;
    // The limit counts bytes, not characters, so accented letters in UTF-8 use up more of it.
    if (v.size() > c.max_len) {
      // A value too long to quote whole is quoted with its length already.
      std::string shown = quote_value(v);
      if (value_head(v).size() == v.size()) shown += " is " + std::to_string(v.size()) + " bytes";
      return what + " " + shown + ", more than " + std::to_string(c.max_len);
    }
    if (v.find('\0') != std::string_view::npos) return what + " holds a NUL byte";
  }
  return std::nullopt;
}

// The value the setting has now, once the employee is found to have a loan.
Result<std::optional<std::string>> setting_now(Db& db, std::string_view name,
                                               std::string_view employee) {
  if (!employee.empty()) {
    Stmt e(db.get(), "SELECT 1 FROM loans WHERE employee = ?1 LIMIT 1");
    e.bind(1, employee);
    if (!e.step()) return bad_input("no loan of employee " + quote_value(employee));
  }
  // Stays nullopt when there is no row, which callers can tell from a row holding an empty value.
  std::optional<std::string> was;
  Stmt q(db.get(), "SELECT value FROM settings WHERE scope = ?1 AND name = ?2");
  q.bind(1, employee).bind(2, name);
  if (q.step()) was = std::string(q.text(0));
  return was;
}

}  // namespace

Result<std::optional<std::string>> set_setting(Db& db, std::string_view name,
                                               std::string_view value, std::string_view employee,
                                               bool dry_run, const std::function<void(Db&)>& look) {
  if (name.empty()) return bad_input("the setting's name is empty");
  for (const auto& [col, v] : {std::pair{"name", name}, {"value", value}, {"scope", employee}}) {
    if (auto why = too_long(col, v)) return bad_input(*why);
  }
  // A dry run leaves before the transaction, so it neither upgrades the book nor records a change.
  if (dry_run) {
    Result<std::optional<std::string>> was = setting_now(db, name, employee);
    if (was && look) look(db);
    return was;
  }
  // Begun before the old value is read, so that the value returned is the one this write replaces.
  // An unknown employee returns before the commit.
  Transaction tx(db);
  upgrade_book(db);
  Result<std::optional<std::string>> was = setting_now(db, name, employee);
  if (!was) return was;
  // Called before the upsert, so look sees the old value here just as in a dry run.
  if (look) look(db);
  ChangeRecorder log(db, "set");
  // Only the value of an existing row changes; its description, type_name and default_value stay.
  Stmt up(db.get(),
          "INSERT INTO settings (scope, name, value) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (scope, name) DO UPDATE SET value = excluded.value");
  up.bind(1, employee).bind(2, name).bind(3, value);
  up.step();
  // Recorded after the upsert but before the commit.
  log.write(std::string(name) + " = " + std::string(value) + " for " +
            (employee.empty() ? std::string("the book") : "employee " + std::string(employee)));
  tx.commit();
  return was;
}

namespace {

// Every setting, or those of one scope; by scope, then name.
std::vector<Setting> settings_of(Db& db, const std::optional<std::string>& scope) {
  // A null ?1 switches the filter off, while an empty string is a real scope and selects the
  // book's own rows.
  Stmt q(db.get(),
         "SELECT scope, name, value, description, type_name, default_value FROM settings "
         "WHERE ?1 IS NULL OR scope = ?1 ORDER BY scope, name");
  q.bind_or_null(1, scope);
  std::vector<Setting> out;
  // Keeps NULL apart from empty text in the optional columns.
  auto opt = [&](int col) -> std::optional<std::string> {
    if (q.is_null(col)) return std::nullopt;
    return std::string(q.text(col));
  };
  while (q.step()) {
    out.push_back({std::string(q.text(0)), std::string(q.text(1)), std::string(q.text(2)), opt(3),
                   opt(4), opt(5)});
  }
  return out;
}

}  // namespace

std::vector<Setting> list_settings(Db& db) {
  return settings_of(db, std::nullopt);
}

std::vector<Setting> list_book_settings(Db& db) {
  // The empty string is passed on purpose: nullopt would list the employees' settings too.
  return settings_of(db, std::string());
}

}  // namespace tarvo::app
