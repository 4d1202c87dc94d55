// The office's words for its keys (the optional tables employees and concepts): the words
// themselves, as the listings show them beside the keys, and which keys the book uses without
// them. A table the office never filled in is no omission of a key: the
// keys are listed only for a table that holds at least one row.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/sqlite_db.h"

namespace tarvo::app {

struct UnnamedKeys {
  // The loans' employees without a row in employees, in key order; empty when employees is.
  std::vector<std::string> employees;
  // The concept codes the configurations name (installment, interest, additional charge)
  // without a row in concepts, in code order; empty when concepts is.
  std::vector<std::string> concepts;
};

// Reads only; throws DbError.
UnnamedKeys unnamed_keys(Db& db);

// The employees' names and the concepts' descriptions, as the book keeps them. A listing shows
// a column of names only when the book keeps any (names()), and of descriptions likewise: a
// book whose office never filled the tables in lists as it always has. A key without a row
// has no words: name() and description() give an empty text, as no row holds one.
//
// KeyWords(db) reads every word at once, for the threads of a run that share them. An office
// of a million employees keeps about 100 MB of names, so a listing holds none:
// KeyWords::as_asked(db) looks each key up in the book as it is asked, and keeps only the
// last employee's name and the descriptions it was asked for (the few codes the
// configurations name). A listing asks for its rows' employees one after the other, so a
// name is read once for a run of rows of the same employee. Those lookups use the book's
// connection, so they are for one thread, and they read the book as it is when asked: inside
// the read transaction of the listing's rows, the same book as the rows.
//
// A view that name() gives stays valid until name() is asked for another employee; one that
// description() gives, as long as this lives. The book outlives a KeyWords::as_asked.
class KeyWords {
 public:
  KeyWords() = default;              // none kept
  explicit KeyWords(Db& db);         // every word read now; reads only; throws DbError
  static KeyWords as_asked(Db& db);  // looked up as asked; reads only; throws DbError

  KeyWords(KeyWords&&) = default;
  KeyWords& operator=(KeyWords&&) = default;

  bool names() const { return names_; }
  bool descriptions() const { return descriptions_; }
  std::string_view name(std::string_view employee) const;
  std::string_view description(std::string_view code) const;

 private:
  using Words = std::map<std::string, std::string, std::less<>>;
  static std::string_view find(const Words& w, std::string_view key) {
    const auto it = w.find(key);
    return it == w.end() ? std::string_view() : std::string_view(it->second);
  }
  bool names_ = false, descriptions_ = false;
  bool whole_ = true;  // every word is in the maps below; nothing is looked up
  // Looked up as asked: the name of the employee asked last, and each code asked for.
  mutable Stmt name_q_, description_q_;
  mutable bool named_last_ = false;
  mutable std::string last_employee_, last_name_;
  mutable Words names_held_, descriptions_held_;
};

}  // namespace tarvo::app
