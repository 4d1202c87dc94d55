#include "app/run/loan_traces.h"

#include <algorithm>
#include <cstring>

#include "app/book/book_time.h"
#include "app/book/trace_record.h"
#include "app/replay/trace_json.h"
#include "app/run/current_run.h"
#include "app/run/setting_reads.h"
#include "app/run/stored_value.h"
#include "host/cmp.h"
#include "host/msp.h"

namespace tarvo::app {

LoanTraces::LoanTraces(Db& db, const std::string& period, StagedWrites* staged) {
  const auto clear = [&db, period] {
    for (const char* sql : {"DELETE FROM loan_calls WHERE period = ?1",
                            "DELETE FROM period_traces WHERE period = ?1"}) {
      Stmt del(db.get(), sql);
      del.bind(1, std::string_view(period));
      del.step();
    }
  };
  StagedWrites::replacing(staged, clear);
  period_ = StagedWrites::insert(db, staged, "period_traces", "period, cpr, tnm, run_at");
  period_.bind(1, std::string_view(period)).bind(4, std::string_view(book_time_now()));
  insert_ = StagedWrites::insert(db, staged, "loan_calls",
                                 "period, seq, loan, employee, rows, motivo_cuota, motivo_int, "
                                 "motivo_adic, halts, trace, msp, cmp, balance, defaults");
  insert_.bind(1, std::string_view(period));
}

void LoanTraces::add(const Call& c) {
  if (seq_ == 0) {
    period_.bind_blob(2, c.cpr.bytes()).bind_blob(3, c.tnm.bytes());
    period_.step();
  }
  // The loan record as the call found it: the write-backs undone.
  msp_.assign(c.msp.bytes().begin(), c.msp.bytes().end());
  host::RecordView before(msp_);
  before.set(host::msp::F_Ult_Int, c.loan.f_ult_int);
  before.set(host::msp::Per_I, c.loan.per_i);
  std::vector<std::uint8_t> made;
  const std::span<const std::uint8_t> trace =
      c.packed_trace.empty() ? std::span<const std::uint8_t>(made = trace_record(c.trace))
                             : c.packed_trace;
  const std::vector<std::uint8_t> msp = pack_zeros(msp_), cmp = pack_zeros(c.cmp.bytes());
  insert_.reset();
  insert_.bind(2, ++seq_)
      .bind_view(3, c.loan.key)
      .bind_view(4, c.loan.employee)
      .bind(5, static_cast<std::int64_t>(c.rows))
      .bind(6, std::int64_t{c.trace.motivo_cuota})
      .bind(7, std::int64_t{c.trace.motivo_int})
      .bind(8, std::int64_t{c.trace.motivo_adic})
      .bind(9, static_cast<std::int64_t>(c.halts))
      .bind_blob_view(10, trace)
      .bind_blob_view(11, msp)
      .bind_blob_view(12, cmp)
      .bind(13, c.balance)
      .bind_view(14, c.defaults);
  insert_.step();
}

namespace {

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> b) {
  return {b.begin(), b.end()};
}

}  // namespace

std::optional<StoredCall> stored_call(Db& db, std::string_view period, std::string_view loan) {
  Stmt q(db.get(),
         "SELECT l.seq, l.loan, l.employee, l.rows, l.halts, l.trace, l.msp, l.cmp, p.cpr, p.tnm, "
         "l.balance, l.defaults FROM loan_calls l JOIN period_traces p ON p.period = l.period "
         "WHERE l.period = ?1 AND l.loan = ?2");
  q.bind(1, period).bind(2, loan);
  if (!q.step()) return std::nullopt;
  StoredCall c;
  c.seq = q.integer(0);
  c.loan = q.text(1);
  c.employee = q.text(2);
  c.rows = static_cast<std::size_t>(q.integer(3));
  c.halts = static_cast<std::size_t>(q.integer(4));
  const std::optional<tarvo_trace> t = trace_from_record(q.blob(5));
  if (!t) throw BadValue{"the stored trace of loan " + quote_text(loan) + " cannot be read"};
  c.trace = *t;
  c.msp = stored_record(q.blob(6), host::msp::kSize, "the stored MSP of loan " + quote_text(loan));
  c.cmp = stored_record(q.blob(7), host::cmp::kSize, "the stored CMP of loan " + quote_text(loan));
  c.cpr = bytes_of(q.blob(8));
  c.tnm = bytes_of(q.blob(9));
  c.balance = q.real(10);
  std::string_view d = q.text(11);
  while (!d.empty()) {
    const std::size_t nl = d.find('\n');
    c.defaults.emplace_back(d.substr(0, nl));
    if (nl == std::string_view::npos) break;
    d.remove_prefix(nl + 1);
  }
  return c;
}

namespace {

// Whether a stored call read a setting whose answer, as its trace keeps it, the rules read as
// none of theirs: the locals keep the first 4 characters, all that the rules read.
bool read_setting_with_finding(std::span<const std::uint8_t> packed,
                               std::string_view settings_read) {
  std::optional<tarvo_trace> t;
  while (!settings_read.empty()) {
    const std::size_t nl = settings_read.find('\n');
    const std::string_view name = settings_read.substr(0, nl);
    for (const SettingLocal& local : kSettingLocals) {
      if (local.name != name) continue;
      if (!t) t = trace_from_record(packed);
      if (!t) return false;
      const char* v = (*t).*local.local;
      if (has_finding(name, std::string(v, ::strnlen(v, sizeof((*t).*local.local))))) return true;
    }
    if (nl == std::string_view::npos) break;
    settings_read.remove_prefix(nl + 1);
  }
  return false;
}

}  // namespace

std::optional<RunSummary> stored_summary(Db& db, std::string_view period,
                                         const std::optional<std::string>& employee,
                                         const std::optional<std::string>& loan) {
  Stmt traced(db.get(), "SELECT 1 FROM period_traces WHERE period = ?1");
  traced.bind(1, period);
  if (!traced.step()) {
    // A run that called no loan kept no call: its summary is that of no loan.
    const std::optional<CurrentRun> run = current_run(db, period);
    if (run && run->called_none()) return RunSummary{};
    return std::nullopt;
  }
  Stmt q(db.get(),
         "SELECT rows, motivo_cuota, motivo_int, motivo_adic, halts, trace, loan FROM loan_calls "
         "WHERE period = ?1 AND (?2 IS NULL OR employee = ?2) AND (?3 IS NULL OR loan = ?3) "
         "ORDER BY seq");
  q.bind(1, period);
  for (int i : {2, 3}) {
    const std::optional<std::string>& v = i == 2 ? employee : loan;
    if (v) {
      q.bind(i, std::string_view(*v));
    } else {
      q.bind_null(i);
    }
  }
  // The settings each call read, which a writing run keeps in the loan's outcome: walked
  // alongside, as the run called its loans in key order.
  Stmt read(db.get(),
            "SELECT loan, settings_read FROM loan_outcomes WHERE period = ?1 ORDER BY loan");
  read.bind(1, period);
  bool at = read.step();
  RunSummary s;
  std::size_t halts = 0, setting_findings = 0;
  while (q.step()) {
    s.loan(q.text(6),
           {static_cast<std::int32_t>(q.integer(1)), static_cast<std::int32_t>(q.integer(2)),
            static_cast<std::int32_t>(q.integer(3))},
           static_cast<std::size_t>(q.integer(0)));
    halts += static_cast<std::size_t>(q.integer(4));
    const std::string_view key = q.text(6);
    while (at && read.text(0) < key) at = read.step();
    if (at && read.text(0) == key && !read.text(1).empty() &&
        read_setting_with_finding(q.blob(5), read.text(1)))
      ++setting_findings;
  }
  s.setting_findings(setting_findings);
  s.halts_answered(halts);
  return s;
}

}  // namespace tarvo::app
