#include "app/month/runs_list.h"

#include "app/book/book.h"
#include "app/month/run_history.h"
#include "app/show/printable.h"

namespace tarvo::app {

namespace {

std::string state_of(const RunInfo& r) {
  return r.replaced_by ? "replaced by " + std::to_string(*r.replaced_by) : "current";
}

std::string padded(std::string s, std::size_t w) {
  s.append(s.size() < w ? w - s.size() : 1, ' ');
  return s;
}

}  // namespace

Result<void> show_runs(const RunsOptions& a, Output& out) {
  Result<Db> db = open_book(a.book, false);
  if (!db) return db.failure();
  std::vector<RunInfo> all;
  try {
    all = list_runs(*db, a.period);
  } catch (const DbError& e) {
    return failure(a.book + ": " + e.what());
  }
  if (a.format == Format::json) {
    Json j = Json::array();
    for (const RunInfo& r : all) {
      j.push_back({{"run", r.id},
                   {"period", r.period},
                   {"run_at", r.run_at.empty() ? Json(nullptr) : Json(r.run_at)},
                   {"loans", r.loans},
                   {"rows", r.rows},
                   {"halts", r.halts},
                   {"replaced_by", r.replaced_by ? Json(*r.replaced_by) : Json(nullptr)},
                   {"inputs", r.inputs},
                   {"plugin", r.plugin}});
    }
    out.write(dump_json(j, 2) + "\n");
  } else if (a.format == Format::csv) {
    out.write("run,period,run_at,loans,rows,halts,replaced_by,inputs,plugin\n");
    for (const RunInfo& r : all) {
      out.write(std::to_string(r.id) + "," + csv_field(r.period) + "," + r.run_at + "," +
                std::to_string(r.loans) + "," + std::to_string(r.rows) + "," +
                std::to_string(r.halts) + "," +
                (r.replaced_by ? std::to_string(*r.replaced_by) : "") + "," + r.inputs + "," +
                csv_field(r.plugin) + "\n");
    }
  } else {
    out.write("run  period               run_at                loans    rows  halts  state\n");
    for (const RunInfo& r : all) {
      std::string line = padded(std::to_string(r.id), 5) + padded(printable(r.period), 21) +
                         padded(run_time_words(r.run_at), 22);
      std::string n = std::to_string(r.loans), rows = std::to_string(r.rows),
                  h = std::to_string(r.halts);
      line += std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n;
      line += std::string(rows.size() < 8 ? 8 - rows.size() : 0, ' ') + rows;
      line += std::string(h.size() < 7 ? 7 - h.size() : 0, ' ') + h + "  " + state_of(r) + "\n";
      out.write(line);
    }
    if (all.empty()) out.write("(no runs)\n");
  }
  return flush_output(out);
}

}  // namespace tarvo::app
