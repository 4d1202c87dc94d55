// What `tarvo check` finds of a loan's schedule against its amortizado, from the running
// totals the installment's walk adds (app/book/schedule_totals.h):
//
//   amortizado-beside-total      amortizado lies within half a cent of an entry's running
//                                total, the entry it probably means, but the walk stops at
//                                another (or at none): typed to the cent, 0.8 lies a hair
//                                above the walk's 0.7999999999999999, which it passes;
//   schedule-entry-unreachable   an entry whose running total does not rise above an earlier
//                                one's (its principal is 0 or negative, or is lost in the
//                                sum): no amortizado charges it.
//
// A loan whose key is longer than the schedule file's finds no entry at all (its own finding,
// loan-key-too-long) and is left out here.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/book/findings.h"
#include "app/book/schedule_totals.h"
#include "app/show/money.h"
#include "app/show/output.h"

namespace tarvo::app::findings {

namespace {

// Half a cent: a typed amortizado this close to a total means that total.
constexpr double kHalfCent = 0.005;

struct Entry {
  std::int64_t seq;
  double capital, cuota;
};

std::string entry_words(const Entry& e) {
  return "entry seq " + std::to_string(e.seq) + " (installment " + format_money(e.cuota) + ")";
}

// The first entry the walk can stop at whose total lies within half a cent of amortizado.
std::optional<std::size_t> meant_entry(const std::vector<double>& totals,
                                       const std::vector<bool>& can_stop, double amortizado) {
  for (std::size_t i = 0; i < totals.size(); ++i) {
    if (can_stop[i] && std::fabs(totals[i] - amortizado) < kHalfCent) return i;
  }
  return std::nullopt;
}

class LoanSchedule {
 public:
  LoanSchedule(std::vector<Finding>& beside, std::vector<Finding>& unreachable)
      : beside_(beside), unreachable_(unreachable) {}

  void check(const std::string& loan, double amortizado, const std::vector<Entry>& entries) {
    std::vector<double> principals;
    for (const Entry& e : entries) principals.push_back(e.capital);
    const std::vector<double> totals = running_totals(principals);
    const std::vector<bool> can_stop = stoppable(totals);
    beside_total(loan, amortizado, entries, totals, can_stop);
    std::optional<std::size_t> highest;  // the entry of the highest total stopped at so far
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (can_stop[i]) {
        highest = i;
        continue;
      }
      const Entry& e = entries[i];
      add(unreachable_, "schedule-entry-unreachable", "schedule",
          loan + ", " + std::to_string(e.seq),
          "its principal " + format_real(e.capital) + " leaves the running total at " +
              format_real(totals[i]) +
              (highest ? ", not above the " + format_real(totals[*highest]) +
                             " reached through entry seq " + std::to_string(entries[*highest].seq)
                       : std::string(", not a number")),
          "the walk never stops at it: no amortizado charges its installment " +
              format_money(e.cuota) + "; the walk goes on to the next entry whose total rises");
    }
  }

 private:
  void beside_total(const std::string& loan, double amortizado, const std::vector<Entry>& entries,
                    const std::vector<double>& totals, const std::vector<bool>& can_stop) {
    const std::optional<std::size_t> meant = meant_entry(totals, can_stop, amortizado);
    const std::optional<std::size_t> stop = walk_stop(totals, amortizado);
    if (!meant || stop == meant) return;
    const double t = totals[*meant];
    add(beside_, "amortizado-beside-total", "loans", loan,
        "amortizado " + format_real(amortizado) + " lies " + (amortizado > t ? "above" : "below") +
            " the running total of principal through entry seq " +
            std::to_string(entries[*meant].seq) + ", " + format_real(t) +
            ", by less than half a cent (the walk adds the principals in binary and compares "
            "in full)",
        "the walk charges " + (stop ? entry_words(entries[*stop]) : "no entry: no installment") +
            ", not " + entry_words(entries[*meant]) + " that " + format_money(amortizado) +
            " probably means; amortizado " + format_real(t) + " charges that one");
  }

  std::vector<Finding>& beside_;
  std::vector<Finding>& unreachable_;
};

}  // namespace

void schedule_totals(Db& db, std::vector<Finding>& out) {
  Stmt s(db.get(),
         "SELECT l.loan, l.amortizado, s.seq, s.capital, s.cuota FROM loans l "
         "JOIN schedule s ON s.loan = l.loan WHERE NOT " +
             bytes_of("l.loan") + " > " + kKeyBytes + " ORDER BY l.loan, s.seq");
  std::vector<Finding> beside, unreachable;
  LoanSchedule schedule(beside, unreachable);
  std::string loan;
  double amortizado = 0;
  std::vector<Entry> entries;
  for (bool more = s.step();; more = s.step()) {
    if (!more || s.text(0) != loan) {
      if (!entries.empty()) schedule.check(loan, amortizado, entries);
      if (!more) break;
      loan = std::string(s.text(0));
      amortizado = s.real(1);
      entries.clear();
    }
    entries.push_back({s.integer(2), s.real(3), s.real(4)});
  }
  out.insert(out.end(), beside.begin(), beside.end());
  out.insert(out.end(), unreachable.begin(), unreachable.end());
}

}  // namespace tarvo::app::findings
