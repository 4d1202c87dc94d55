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
class KeyWords {
 public:
  KeyWords() = default;       // none kept
  explicit KeyWords(Db& db);  // reads only; throws DbError

  bool names() const { return !names_.empty(); }
  bool descriptions() const { return !descriptions_.empty(); }
  std::string_view name(std::string_view employee) const { return find(names_, employee); }
  std::string_view description(std::string_view code) const { return find(descriptions_, code); }

 private:
  using Words = std::map<std::string, std::string, std::less<>>;
  static std::string_view find(const Words& w, std::string_view key) {
    const auto it = w.find(key);
    return it == w.end() ? std::string_view() : std::string_view(it->second);
  }
  Words names_, descriptions_;
};

}  // namespace tarvo::app
