#include "app/month/statement_rows.h"

#include <utility>

#include "app/book/book.h"
#include "app/book/retire_loans.h"
#include "app/book/trace_record.h"
#include "app/run/current_run.h"
#include "app/run/row_kinds.h"
#include "app/show/output.h"
#include "app/show/reason.h"
#include "host/msp.h"
#include "host/record_view.h"

namespace tarvo::app {

namespace {

std::optional<double> real_or_none(const Stmt& q, int col) {
  if (q.is_null(col)) return std::nullopt;
  return q.real(col);
}

std::optional<std::string> text_or_none(const Stmt& q, int col) {
  if (q.is_null(col)) return std::nullopt;
  return std::string(q.text(col));
}

// A date as loaded, 'YYYY-MM-DD'; none when the field held no date.
std::optional<std::string> date_or_none(host::StoredDate d) {
  std::string s = format_iso_date(d);
  if (s.empty()) return std::nullopt;
  return s;
}

// The loan's employee, payroll type and the concept codes of its configuration, in the order
// of kConcepts (those an earlier release's rows are matched by).
struct LoanHead {
  std::string employee, payroll_type;
  std::array<std::string, 3> codes;
};

LoanHead loan_head(Db& db, const std::string& loan) {
  Stmt q(db.get(),
         "SELECT l.employee, l.payroll_type, c.cpt_cuota, c.cpt_int, c.cpt_adic FROM loans l "
         "LEFT JOIN concept_configs c ON c.id = l.config WHERE l.loan = ?1");
  q.bind(1, std::string_view(loan));
  LoanHead h;
  if (!q.step()) return h;
  h.employee = q.text(0);
  h.payroll_type = q.text(1);
  for (int i = 0; i < 3; ++i) h.codes[static_cast<std::size_t>(i)] = q.text(2 + i);
  return h;
}

// The loan's figures in one period, read with statements prepared once for the loan.
class PeriodReader {
 public:
  PeriodReader(Db& db, const std::string& loan, LoanHead head)
      : db_(db),
        loan_(loan),
        head_(std::move(head)),
        trace_(db.get(),
               "SELECT rows, motivo_cuota, motivo_int, motivo_adic, msp FROM loan_calls "
               "WHERE period = ?1 AND loan = ?2"),
        outcome_(db.get(),
                 "SELECT balance, amortizado FROM loan_outcomes WHERE period = ?1 AND loan = ?2"),
        results_(db.get(),
                 "SELECT concept, amount FROM results WHERE period = ?1 AND loan = ?2 "
                 "ORDER BY seq"),
        ledger_(db.get(),
                "SELECT balance_before, balance_after, amortizado_before, amortizado_after "
                "FROM close_ledger WHERE close = ?1 AND loan = ?2"),
        dates_(db.get(),
               "SELECT f_ult_int_before, f_ult_int_after FROM close_loans "
               "WHERE close = ?1 AND loan = ?2") {}

  const LoanHead& head() const { return head_; }

  // r holds the period's id and state; close: the id of the close in force, 0 when open.
  void fill(StatementRow& r, std::int64_t close, ConceptTotals& totals, ConceptTotals& all) {
    const std::optional<CurrentRun> run = current_run(db_, r.period);
    if (!run) return;
    if (run->traced) traced(r);
    std::vector<std::pair<std::string, double>> posted;
    bind(results_, r.period);
    while (results_.step()) {
      posted.emplace_back(std::string(results_.text(0)), results_.real(1));
      for (ConceptTotals* sums : {&totals, &all}) {
        ConceptTotal& t = (*sums)[posted.back().first];
        ++t.rows;
        t.amount.add(posted.back().second);
      }
    }
    bind(outcome_, r.period);
    const bool outcome = outcome_.step();
    if (outcome) {
      r.balance_before = real_or_none(outcome_, 0);
      r.amortizado_before = real_or_none(outcome_, 1);
    }
    if (!run->traced && (outcome || !posted.empty())) {
      r.called = true;
      r.rows = static_cast<std::int64_t>(posted.size());
    }
    match(r, posted, run->traced);
    if (close != 0) closed(r, close);
  }

 private:
  void bind(Stmt& q, const std::string& period) {
    q.reset();
    q.bind(1, std::string_view(period)).bind(2, std::string_view(loan_));
  }

  // The stored call: the rows it posted, its reasons, and the last interest date it loaded.
  void traced(StatementRow& r) {
    bind(trace_, r.period);
    if (!trace_.step()) return;
    r.called = true;
    r.rows = trace_.integer(0);
    for (std::size_t i = 0; i < 3; ++i) {
      r.concepts[i].reason = static_cast<std::int32_t>(trace_.integer(1 + static_cast<int>(i)));
    }
    const std::vector<std::uint8_t> bytes = stored_record(
        trace_.blob(4), host::msp::kSize, "the stored MSP of loan " + quote_text(loan_));
    const host::ConstRecordView msp(bytes);
    r.interest_before = date_or_none(msp.get(host::msp::F_Ult_Int));
  }

  // Each row posted, matched with its concept: a traced call's rows in the order the plug-in
  // posts its concepts, one for each concept charged; an earlier release's by concept code.
  void match(StatementRow& r, const std::vector<std::pair<std::string, double>>& posted,
             bool traced) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      StatementConcept& c = r.concepts[i];
      const std::pair<std::string, double>* row = nullptr;
      if (traced) {
        if (c.reason == TARVO_REASON_CHARGED && next < posted.size()) row = &posted[next++];
      } else {
        for (const auto& p : posted) {
          if (!head_.codes[i].empty() && p.first == as_posted(head_.codes[i])) row = &p;
        }
      }
      if (row) {
        c.code = row->first;
        c.amount = row->second;
      }
    }
  }

  // What the close posted to the loan's ledger and its last interest date.
  void closed(StatementRow& r, std::int64_t close) {
    ledger_.reset();
    ledger_.bind(1, close).bind(2, std::string_view(loan_));
    if (ledger_.step()) {
      r.balance_before = ledger_.real(0);
      r.balance_after = ledger_.real(1);
      r.amortizado_before = ledger_.real(2);
      r.amortizado_after = ledger_.real(3);
    }
    dates_.reset();
    dates_.bind(1, close).bind(2, std::string_view(loan_));
    if (dates_.step()) {
      r.interest_before = text_or_none(dates_, 0);
      r.interest_after = text_or_none(dates_, 1);
    } else if (r.called) {
      r.interest_after = r.interest_before;  // the close left it where the run found it
    }
  }

  Db& db_;
  const std::string& loan_;
  LoanHead head_;
  Stmt trace_, outcome_, results_, ledger_, dates_;
};

// The periods the loan is retired in: asked once, of the last period not called. A loan
// retired from period F is left out of F and of every period after it, in the order these
// rows follow; when the last period not called is not retired, no earlier one is. F is a
// period of the loan's payroll type: one of these rows, or one before the first of them.
void mark_retired(Db& db, LoanStatement& s) {
  std::size_t last = s.rows.size();
  for (std::size_t i = 0; i < s.rows.size(); ++i) {
    if (!s.rows[i].called) last = i;
  }
  if (last == s.rows.size()) return;
  const std::optional<Retired> r = retired_in(db, s.loan, s.rows[last].period);
  if (!r) return;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= last; ++i) {
    if (s.rows[i].period == r->from_period) from = i;
  }
  for (std::size_t i = from; i < s.rows.size(); ++i) s.rows[i].retired = !s.rows[i].called;
}

}  // namespace

LoanStatement loan_statement(Db& db, const std::string& loan, const StatementSpan& span,
                             ConceptTotals& all) {
  PeriodReader reader(db, loan, loan_head(db, loan));
  LoanStatement s;
  s.loan = loan;
  s.employee = reader.head().employee;
  s.payroll_type = reader.head().payroll_type;
  // The periods of the payroll type in the order a close takes them: by last day, then id.
  Stmt q(db.get(),
         "SELECT p.id, p.first_day, p.last_day, c.id, "
         "EXISTS (SELECT 1 FROM runs r WHERE r.period = p.id) "
         "OR EXISTS (SELECT 1 FROM results x WHERE x.period = p.id) FROM periods p "
         "LEFT JOIN closes c ON c.period = p.id AND c.reopened_at IS NULL "
         "WHERE p.payroll_type = ?1 AND (?2 IS NULL OR p.last_day >= ?2) "
         "AND (?3 IS NULL OR p.first_day <= ?3) ORDER BY p.last_day, p.id");
  q.bind(1, std::string_view(s.payroll_type));
  q.bind_or_null(2, span.first_day);
  q.bind_or_null(3, span.last_day);
  while (q.step()) {
    StatementRow r;
    r.employee = s.employee;
    r.loan = loan;
    r.period = q.text(0);
    r.first_day = q.text(1);
    r.last_day = q.text(2);
    const std::int64_t close = q.is_null(3) ? 0 : q.integer(3);  // ids count from 1
    r.state = close != 0 ? "closed" : q.integer(4) ? "open" : "never run";
    reader.fill(r, close, s.totals, all);
    s.rows.push_back(std::move(r));
  }
  mark_retired(db, s);
  return s;
}

}  // namespace tarvo::app
