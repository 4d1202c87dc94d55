/*
 * Answers lookups of words by key in one of two modes, and lists the keys that have none. Built
 * from a Db, a KeyWords fills both maps at once and leaves whole_ true, so lookups never return to
 * the book. as_asked leaves the maps empty and prepares a statement per table that has rows;
 * name() and description() then go through look_up and keep what it found.
 */
#include "app/book/key_names.h"

namespace tarvo::app {

namespace {

std::vector<std::string> column_of(Db& db, const char* sql) {
  std::vector<std::string> out;
  Stmt q(db.get(), sql);
  while (q.step()) out.emplace_back(q.text(0));
  return out;
}

void read_words(Db& db, const char* sql, std::map<std::string, std::string, std::less<>>& to) {
  Stmt q(db.get(), sql);
  while (q.step()) to.emplace(std::string(q.text(0)), std::string(q.text(1)));
}

// The word of one key, or "" for a key without a row; the statement is left reset, so that
// no read stays open between lookups.
void look_up(Stmt& q, std::string_view key, std::string& to) {
  q.bind(1, key);
  // Copied before the reset, which ends the life of the column's text.
  to.assign(q.step() ? q.text(0) : std::string_view());
  q.reset();
}

}  // namespace

KeyWords::KeyWords(Db& db) {
  read_words(db, "SELECT employee, name FROM employees", names_held_);
  read_words(db, "SELECT code, description FROM concepts", descriptions_held_);
  names_ = !names_held_.empty();
  descriptions_ = !descriptions_held_.empty();
}

KeyWords KeyWords::as_asked(Db& db) {
  KeyWords w;
  w.whole_ = false;
  // Tested once, here: a table empty now gets no statement, and its lookups stay empty.
  w.names_ = has_rows(db, "employees");
  w.descriptions_ = has_rows(db, "concepts");
  if (w.names_) w.name_q_ = Stmt(db.get(), "SELECT name FROM employees WHERE employee = ?1");
  if (w.descriptions_) {
    w.description_q_ = Stmt(db.get(), "SELECT description FROM concepts WHERE code = ?1");
  }
  return w;
}

std::string_view KeyWords::name(std::string_view employee) const {
  if (whole_) return find(names_held_, employee);
  if (!names_) return {};
  // named_last_ tells "nothing asked yet" from an empty employee, which would equal the initial
  // last_employee_. Rows of E1, E1, E2 cost two lookups.
  if (!named_last_ || last_employee_ != employee) {
    look_up(name_q_, employee, last_name_);
    last_employee_.assign(employee);
    named_last_ = true;
  }
  return last_name_;
}

std::string_view KeyWords::description(std::string_view code) const {
  // Without descriptions_ no statement was prepared, and the empty map gives the empty text.
  if (whole_ || !descriptions_) return find(descriptions_held_, code);
  auto it = descriptions_held_.find(code);
  if (it == descriptions_held_.end()) {
    std::string words;
    look_up(description_q_, code, words);
    // A code without a row is kept too, as an empty text, so it is looked up once. Later
    // insertions leave a map's elements in place, so views given earlier hold.
    it = descriptions_held_.emplace(std::string(code), std::move(words)).first;
  }
  return it->second;
}

UnnamedKeys unnamed_keys(Db& db) {
  UnnamedKeys u;
  u.employees = column_of(db,
                          "SELECT DISTINCT employee FROM loans WHERE EXISTS (SELECT 1 FROM "
                          "employees) AND employee NOT IN (SELECT employee FROM employees) "
                          "ORDER BY employee");
  // UNION drops repeats: a code used both as cpt_cuota and cpt_int is listed once.
  u.concepts = column_of(db,
                         "SELECT code FROM (SELECT cpt_cuota AS code FROM concept_configs UNION "
                         "SELECT cpt_int FROM concept_configs UNION SELECT cpt_adic FROM "
                         "concept_configs) WHERE code <> '' AND EXISTS (SELECT 1 FROM concepts) "
                         "AND code NOT IN (SELECT code FROM concepts) ORDER BY code");
  return u;
}

}  // namespace tarvo::app
