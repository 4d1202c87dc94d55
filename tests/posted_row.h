// A row as the concept table holds it, for comparing what calls posted.
#pragma once

#include <ostream>
#include <string>

namespace tarvo::testing {

struct Row {
  std::string concept_code;
  double amount;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << "(" << r.concept_code << ", " << r.amount << ")";
  }
};

}  // namespace tarvo::testing
