// What the printed report of a period shows, read from the book as its last run left it:
// nothing is computed again and nothing is written. The HTML page is made from this by
// app/report/report_html.h.
//
// The revision of the period's closes it is, and what changed against the close it replaces.
// The rows are in employee order (bytes), each employee's in the order they were posted;
// the totals are per concept code in byte order, as `tarvo run` lists them. The exceptions
// are those the run itself reports: the loans that got nothing with the reason of each of
// their concepts from the plug-in's trace, the halts that the run went on past, the loans
// that repeat the latest closed period, the charges that look wrong against it, the settings
// answered with their default, and the loans the run skipped because their configuration does not
// exist (as the book is now).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/book/key_names.h"
#include "app/book/sqlite_db.h"
#include "app/month/run_history.h"
#include "app/result.h"
#include "app/run/amount_warnings.h"
#include "app/run/broken_loans.h"
#include "app/run/halt_words.h"
#include "app/run/repeats.h"
#include "app/run/run_summary.h"
#include "app/show/money.h"

namespace tarvo::app {

struct PeriodReport {
  // The book by its file name: a printed page says which book, not the folders of the machine
  // it was printed on.
  std::string book;
  std::string period, payroll_type, first_day, last_day;  // days as 'YYYY-MM-DD'
  std::optional<std::string> closed_at;  // the close in force; none: the period is open
  MoneyStyle money;                      // the book's way of showing money (its locale)

  // The closes of a period are its revisions, counted from 1. A close after a reopen (or, for
  // an open period, the next close) is a revision of the one before it, which a reopen undid:
  // its report is replaced, so this one lists what changed against the run that close froze.
  std::size_t revision = 0;  // the close in force, or the next one; 0: open, never closed
  struct Replaced {
    std::size_t revision = 0;
    std::string closed_at;  // 'YYYY-MM-DDTHH:MM:SSZ'
    RowDiff rows;           // the current rows against those that close froze
  };
  std::optional<Replaced> replaces;  // none: the first close of the period
  // The period's current run; empty for a run by an earlier release, which kept no history.
  std::string run_at, inputs, plugin;  // run_at 'YYYY-MM-DDTHH:MM:SSZ', inputs hex

  struct Row {
    std::string employee, loan, concept_code;
    double amount = 0;
  };
  // The period's rows in employee order, walked when the report is written rather than held:
  // the book stays open in the read transaction the report's figures were read in, so that
  // they are the rows of those figures. each() throws DbError.
  class Rows {
   public:
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    void each(const std::function<void(const Row&)>& f) const;
    void keep(std::shared_ptr<Db> db, std::string period, std::size_t count) {
      db_ = std::move(db);
      period_ = std::move(period);
      count_ = count;
    }

   private:
    std::shared_ptr<Db> db_;
    std::string period_;
    std::size_t count_ = 0;
  };
  Rows rows;

  struct ConceptTotal {
    std::string concept_code;
    std::size_t rows = 0;
    ExactSum amount;
  };
  std::vector<ConceptTotal> totals;
  ExactSum grand_total;

  // The run's summary; none when the run kept no trace of its calls (an earlier release).
  std::optional<RunSummary> summary;
  struct Nothing {
    std::string employee, loan;
    RunSummary::Reasons reasons{};
  };
  std::vector<Nothing> without_rows;  // in the run's loan order

  struct Halt {
    std::string loan, message, answer;
    std::string words;  // the line in plain words under the message (halt_words.h); or ""
  };
  std::vector<Halt> halts;
  bool halts_kept = false;  // the run has its row in runs (all but the first release's)

  std::optional<Repeats> repeats;
  std::vector<AmountWarning> amount_warnings;  // charges that look wrong, as the run told them

  // The loans of the payroll type the run did not call because their configuration does not
  // exist (run --skip-broken), the first kBrokenNamed named.
  BrokenLoans skipped;

  // A setting that the run's loans had answered with the caller's default, or that a run
  // recorded in the book with its default because the book did not have it.
  struct DefaultSetting {
    std::string name;
    std::size_t loans = 0;  // loans of this run answered with the default
    std::optional<std::string> value, default_value, description;  // as the book holds it
  };
  std::vector<DefaultSetting> defaults;

  // The office's words for the keys: the employees' names and the concepts' descriptions, shown
  // beside the keys when the book keeps any.
  KeyWords words;
};

// The plug-in of a run as a printed page shows it: its release, host ABI and hash, without the
// path of the file on the machine that ran it ("tarvo 1.0.0, host ABI 5, xxh3 540b...").
std::string plugin_words(std::string_view identity);

// The report of the period of the book at book_path. A book that is not there, an unknown
// period and a period without a stored run are bad input. Never throws.
Result<PeriodReport> read_period_report(const std::string& book_path,
                                        const std::string& period) noexcept;

}  // namespace tarvo::app
