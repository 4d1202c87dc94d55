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

}  // namespace

KeyWords::KeyWords(Db& db) {
  read_words(db, "SELECT employee, name FROM employees", names_);
  read_words(db, "SELECT code, description FROM concepts", descriptions_);
}

UnnamedKeys unnamed_keys(Db& db) {
  UnnamedKeys u;
  u.employees = column_of(db,
                          "SELECT DISTINCT employee FROM loans WHERE EXISTS (SELECT 1 FROM "
                          "employees) AND employee NOT IN (SELECT employee FROM employees) "
                          "ORDER BY employee");
  u.concepts = column_of(db,
                         "SELECT code FROM (SELECT cpt_cuota AS code FROM concept_configs UNION "
                         "SELECT cpt_int FROM concept_configs UNION SELECT cpt_adic FROM "
                         "concept_configs) WHERE code <> '' AND EXISTS (SELECT 1 FROM concepts) "
                         "AND code NOT IN (SELECT code FROM concepts) ORDER BY code");
  return u;
}

}  // namespace tarvo::app
