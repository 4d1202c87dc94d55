// The example C host against `tarvo replay` on the same input.
//
//   host_example_check case LOAN.txt              the replay case of the example's input file
//   host_example_check rows REPLAY.json ROWS.txt  exit 0 when the example printed the rows
//                                                 that replay lists: same concepts, same
//                                                 doubles bit for bit, same order
//
// The input file is read as examples/host-c/host.c reads it; the field kinds come from the
// same lists of the public header.
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tarvo_host.h"

namespace {

using Json = nlohmann::ordered_json;

struct Field {
  const char* record;
  const char* name;
  int kind;
};
#define TARVO_FIELD(rec, name, kind, off, width) {#rec, #name, TARVO_KIND_##kind},
const Field kFields[] = {TARVO_MSP_FIELDS(TARVO_FIELD) TARVO_CMP_FIELDS(TARVO_FIELD)
                             TARVO_CPR_FIELDS(TARVO_FIELD) TARVO_TNM_FIELDS(TARVO_FIELD)};
#undef TARVO_FIELD

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "host_example_check: " << what << "\n";
  std::exit(1);
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(std::string(path) + ": cannot open");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

double real(const std::string& text) {
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  if (text.empty() || *end) fail("not a number: " + text);
  return d;
}

Json to_case(const char* path) {
  Json c = Json::object();
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string key = line.substr(0, space);
    const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "schedule") {
      std::istringstream v(value);
      std::string loan, capital, cuota;
      v >> loan >> capital >> cuota;
      c["schedule"].push_back(
          {{"Prestamo", loan}, {"Capital", real(capital)}, {"Cuota", real(cuota)}});
    } else if (key == "balance") {
      c["balance"].push_back(real(value));
    } else if (key == "setting") {
      const std::size_t s = value.find(' ');
      if (s == std::string::npos) fail("setting without a value: " + line);
      c["settings"][value.substr(0, s)] = value.substr(s + 1);
    } else {
      const Field* f = nullptr;
      for (const Field& d : kFields) {
        if (key == std::string(d.record) + "." + d.name) f = &d;
      }
      if (!f) fail("unknown field: " + key);
      Json& slot = c[f->record][f->name];
      switch (f->kind) {
        case TARVO_KIND_TEXT:
          slot = value;
          break;
        case TARVO_KIND_REAL:
          slot = real(value);
          break;
        case TARVO_KIND_LONG:
          slot = std::stol(value);
          break;
        case TARVO_KIND_DATE:
          slot = value == "-" ? Json(nullptr) : Json(value);
          break;
        default:
          fail("unknown kind");
      }
    }
  }
  return c;
}

struct Row {
  std::string concept_code;
  double amount;
};

bool same(const Row& a, const Row& b) {
  return a.concept_code == b.concept_code &&
         (std::memcmp(&a.amount, &b.amount, sizeof a.amount) == 0 ||
          (std::isnan(a.amount) && std::isnan(b.amount)));
}

std::string show(const std::vector<Row>& rows) {
  std::ostringstream s;
  s.precision(17);
  for (const Row& r : rows) s << "  " << r.concept_code << " " << r.amount << "\n";
  return rows.empty() ? "  (no rows)\n" : s.str();
}

int compare_rows(const char* replay_path, const char* rows_path) {
  const Json replay = Json::parse(read_file(replay_path));
  std::vector<Row> expected;
  for (const Json& r : replay.at("rows")) {
    const Json& a = r.at("amount");
    expected.push_back({r.at("concept").get<std::string>(),
                        a.is_number() ? a.get<double>() : real(a.get<std::string>())});
  }
  std::vector<Row> printed;
  std::istringstream in(read_file(rows_path));
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos)
      fail(std::string(rows_path) + ": not CONCEPT<TAB>AMOUNT: " + line);
    printed.push_back({line.substr(0, tab), real(line.substr(tab + 1))});
  }
  const bool ok = expected.size() == printed.size() &&
                  std::equal(expected.begin(), expected.end(), printed.begin(), same);
  if (!ok) {
    std::cerr << "the example printed\n"
              << show(printed) << "tarvo replay lists\n"
              << show(expected);
    return 1;
  }
  std::cout << show(printed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "case") == 0) {
    std::cout << to_case(argv[2]).dump(2) << "\n";
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "rows") == 0) return compare_rows(argv[2], argv[3]);
  std::cerr << "usage: host_example_check case LOAN.txt | rows REPLAY.json ROWS.txt\n";
  return 2;
}
