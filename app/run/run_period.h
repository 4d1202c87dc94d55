// `tarvo run`: one payroll period over the loan book, streaming.
//
// One query walks the period's loans in loan-key order (BINARY collation), joined with each
// loan's concept configuration and the balance of (loan, Cpt_Cuota); a second query walks the
// schedule entries of the same loans in (loan, seq) order alongside it, so only one loan's
// entries are held at a time. Each loan is loaded into the host buffers, the entry is called,
// and the rows it appended are written out at once and inserted, through prepared statements,
// inside the one transaction that also replaces the period's earlier results and stores the
// write-backs (MSP:F_Ult_Int, MSP:Per_I). Memory does not grow with the book.
#pragma once

#include <cstdio>
#include <string>

#include "app/result.h"
#include "app/run/book_hooks.h"
#include "app/run/run_output.h"
#include "app/show/output.h"
#include "export/tarvo.h"

namespace tarvo::app {

struct RunOptions {
  std::string book;
  std::string period;
  Format format = Format::table;
  bool dry_run = false;
  OnHalt on_halt = OnHalt::go_on;
  bool progress = false;  // a progress line on err (when it is a terminal that takes controls)
  bool quiet = false;     // -q: halts gone on past are not shown
  std::string plugin;     // which plug-in computes, as the run history records it
  unsigned jobs = 1;      // threads calling the plug-in; the output is the same for any number
  // A writing run with loans whose configuration does not exist skips them (broken_loans.h);
  // without it, it is refused.
  bool skip_broken = false;
  bool locale_csv = false;  // the CSV in the book's locale, not a comma, a point and UTF-8
};

// Runs the period; rows and totals to out, halt messages and the progress line to err, and
// the answer of an `ask` read from in. Fails with Exit::failure (I/O, SQLite), bad_input (the
// book, the period, a stored value) or stopped (at a halt). Leaves the book untouched unless
// it succeeds (and always with dry_run). Never throws.
Result<void> run_period(const RunOptions& opts, tarvo_entry entry, Output& out, std::FILE* err,
                        std::FILE* in) noexcept;

}  // namespace tarvo::app
