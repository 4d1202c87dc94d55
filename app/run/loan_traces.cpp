/*
 * Stores each loan's call and outcome as one row, and reads stored calls back. add() encodes the
 * call into row_, then outcome() completes that row and inserts it, so a loan's add() has to come
 * first. The period's own row is written with the first call, and equal CMPs share one row of
 * period_cmps. On the way back, stored_call() rebuilds one call, and stored_summary() adds up a
 * period's calls beside their outcomes.
 */
#include "app/run/loan_traces.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "app/book/book_time.h"
#include "app/book/call_form.h"
#include "app/book/trace_record.h"
#include "app/replay/trace_json.h"
#include "app/run/current_run.h"
#include "app/run/setting_reads.h"
#include "app/run/stored_value.h"
#include "host/cmp.h"
#include "host/msp.h"

namespace tarvo::app {

void encode_call_value(host::ConstRecordView msp_after, host::StoredDate f_ult_int,
                       std::int32_t per_i, const tarvo_trace& trace, double balance,
                       std::string_view loan, std::string_view employee,
                       std::vector<std::uint8_t>& out) {
  // The loan record as the call found it: the write-backs undone. On the stack: a calling
  // thread keeps nothing of its own past the run.
  std::array<std::uint8_t, host::msp::kSize> msp;
  std::memcpy(msp.data(), msp_after.bytes().data(), msp.size());
  host::RecordView before(msp);
  before.set(host::msp::F_Ult_Int, f_ult_int);
  before.set(host::msp::Per_I, per_i);
  std::array<std::uint8_t, 512> room;
  // Tested before the span is made, which could otherwise reach past room. The span ends with the
  // record: one of 300 bytes leaves the last 212 of room out of the value.
  if (trace_record_size() > room.size()) throw DbError(SQLITE_INTERNAL, "a trace record too long");
  const std::span<std::uint8_t> rec(room.data(), trace_record_size());
  trace_record_into(trace, rec);
  call_value_into(msp, rec, {balance, before.get(host::msp::Amortizado), loan, employee}, out);
}

void encode_call(const LoanTraces::Call& c, LoanRow& row) {
  row.called = true;
  row.loan = c.loan.key;
  row.employee = c.loan.employee;
  row.rows = static_cast<std::int64_t>(c.rows);
  row.motivo_cuota = c.trace.motivo_cuota;
  row.motivo_int = c.trace.motivo_int;
  row.motivo_adic = c.trace.motivo_adic;
  row.halts = static_cast<std::int64_t>(c.halts);
  row.call_balance = c.balance;
  row.call_amortizado = c.msp.get(host::msp::Amortizado);  // no write-back changes it
  // A value made on the calling thread is taken as it is. It must have been made against this same
  // balance, Amortizado, loan and employee, since insert() may read it back with those.
  if (c.call_value.empty()) {
    encode_call_value(c.msp, c.loan.f_ult_int, c.loan.per_i, c.trace, c.balance, c.loan.key,
                      c.loan.employee, row.call);
  } else {
    row.call.assign(c.call_value.begin(), c.call_value.end());
  }
  pack_zeros_into(c.cmp.bytes(), row.cmp);
  // encode_outcome() sets balance again from the outcome, while call_balance keeps the figure the
  // value was made with; insert() compares the two.
  row.balance = c.balance;
  row.defaults = c.defaults;
}

namespace {

LoanRow::Small small_date(const std::optional<std::string>& iso) {
  if (!iso) return {};
  // A text with a day number is kept as that integer; one without keeps its own text, so nothing
  // is lost. Only a missing date becomes NULL.
  if (const std::optional<std::int64_t> n = day_number_of(*iso)) return *n;
  return *iso;
}

LoanRow::Small small_bytes(const std::optional<std::vector<std::uint8_t>>& bytes,
                           std::string_view text) {
  if (bytes) return *bytes;
  return std::string(text);
}

void bind_small(RowInsert& s, int i, const LoanRow::Small& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v)) {
    s.bind(i, *n);
  } else if (const auto* b = std::get_if<std::vector<std::uint8_t>>(&v)) {
    s.bind_blob_view(i, *b);
  } else if (const auto* t = std::get_if<std::string>(&v)) {
    s.bind_view(i, *t);
  } else {
    s.bind_null(i);
  }
}

}  // namespace

void encode_outcome(const RunRecorder::Outcome& o, LoanRow& row) {
  row.loan = o.loan;
  row.f_ult_int = small_date(o.f_ult_int);
  row.per_i = o.per_i;
  row.interest_due = o.interest_due;
  row.fin_int = small_date(o.fin_int);
  row.inputs = small_bytes(digest_bytes(o.inputs), o.inputs);
  row.settings_read = o.settings_read;
  row.balance = o.balance;
  row.amortizado = o.amortizado;
  row.parts = o.parts.empty() ? LoanRow::Small{} : small_bytes(parts_bytes(o.parts), o.parts);
}

LoanTraces::LoanTraces(Db& db, const std::string& period, StagedWrites* staged) {
  // period is copied because a staged deletion runs later, when the caller's string may be gone.
  // db is held by reference, so it has to outlive that moment.
  const auto clear = [&db, period] {
    for (const char* sql :
         {"DELETE FROM loan_runs WHERE period = ?1", "DELETE FROM period_cmps WHERE period = ?1",
          "DELETE FROM period_traces WHERE period = ?1"}) {
      Stmt del(db.get(), sql);
      del.bind(1, std::string_view(period));
      del.step();
    }
  };
  StagedWrites::replacing(staged, clear);
  period_ = StagedWrites::insert(db, staged, "period_traces", "period, cpr, tnm, run_at");
  // Parameters 2 and 3 wait for the first add(). run_at is therefore the time this object was
  // made, not that of the first call.
  period_.bind(1, std::string_view(period)).bind(4, std::string_view(book_time_now()));
  insert_ = StagedWrites::insert(db, staged, "loan_runs",
                                 "period, loan, f_ult_int, per_i, interest_due, fin_int, inputs, "
                                 "settings_read, balance, amortizado, parts, seq, employee, rows, "
                                 "motivo_cuota, motivo_int, motivo_adic, halts, call, cmp, "
                                 "defaults");
  // Bound once for the whole run: insert() binds 2 to 21 for each row and relies on reset()
  // leaving this one in place, as cmp_id() does for its own statement.
  insert_.bind(1, std::string_view(period));
  cmp_ = StagedWrites::insert(db, staged, "period_cmps", "period, id, cmp");
  cmp_.bind(1, std::string_view(period));
}

std::int64_t LoanTraces::cmp_id(const std::vector<std::uint8_t>& cmp) {
  // The id is worked out before the map grows, so ids start at 1. CMPs A, B, A get 1, 2, 1 and
  // only the first two are written. The map starts empty with each LoanTraces, so an id has a
  // meaning only together with its period.
  const auto [at, made] = cmps_.try_emplace(cmp, static_cast<std::int64_t>(cmps_.size()) + 1);
  if (made) {
    cmp_.reset();
    cmp_.bind(2, at->second).bind_blob_view(3, cmp);
    cmp_.step();
  }
  return at->second;
}

void LoanTraces::add(const Call& c) {
  // One CPR and TNM serve the whole period, those of the first call. A run that keeps no call
  // leaves no period row, which is what stored_summary() tests for.
  if (first_) {
    period_.bind_blob(2, c.cpr.bytes()).bind_blob(3, c.tnm.bytes());
    period_.step();
    first_ = false;
  }
  encode_call(c, row_);
}

void LoanTraces::outcome(const RunRecorder::Outcome& o) {
  if (row_.loan != o.loan) row_ = LoanRow{};  // a loan whose call was not kept
  encode_outcome(o, row_);
  insert(row_);
  // The strings and vectors stay for the next loan to reuse, but the call is spent: an outcome
  // that follows without an add() stores NULL for it, even under the same key.
  row_.called = false;
}

void LoanTraces::insert(LoanRow& r) {
  // Compared by bits, not by value: 0.0 and -0.0 count as different here, and a NaN equals itself
  // when its bits match.
  if (r.called &&
      (std::bit_cast<std::uint64_t>(r.balance) != std::bit_cast<std::uint64_t>(r.call_balance) ||
       std::bit_cast<std::uint64_t>(r.amortizado) !=
           std::bit_cast<std::uint64_t>(r.call_amortizado))) {
    // The call's value names figures of the row: made again against the row's own.
    const CallRefs made{r.call_balance, r.call_amortizado, r.loan, r.employee};
    const std::optional<CallRecords> c = call_records(r.call, made);
    if (!c) throw DbError(SQLITE_INTERNAL, "a call's value does not read back");
    r.call_balance = r.balance;
    r.call_amortizado = r.amortizado;
    call_value_into(c->msp, c->trace, {r.balance, r.amortizado, r.loan, r.employee}, r.call);
  }
  insert_.reset();
  insert_.bind_view(2, r.loan);
  bind_small(insert_, 3, r.f_ult_int);
  insert_.bind(4, r.per_i).bind(5, std::int64_t{r.interest_due ? 1 : 0});
  bind_small(insert_, 6, r.fin_int);
  bind_small(insert_, 7, r.inputs);
  insert_.bind_view(8, r.settings_read).bind(9, r.balance).bind(10, r.amortizado);
  bind_small(insert_, 11, r.parts);
  if (r.called) {
    // seq counts called loans only, so loans A, B and C with no call for B get 1, NULL and 2.
    // cmp_id() may insert a CMP in the middle of this chain, which puts it in before the row that
    // names it.
    insert_.bind(12, ++seq_)
        .bind_view(13, r.employee)
        .bind(14, r.rows)
        .bind(15, r.motivo_cuota)
        .bind(16, r.motivo_int)
        .bind(17, r.motivo_adic)
        .bind(18, r.halts)
        .bind_blob_view(19, r.call)
        .bind(20, cmp_id(r.cmp))
        .bind_view(21, r.defaults);
  } else {
    for (int i = 12; i <= 21; ++i) insert_.bind_null(i);
  }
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
  // The last name may end with a line break or not: A and B on two lines give the same two names
  // either way, and an empty text gives none.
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
      // Decoded at the first name that has a local, and once for all of them; a trace that cannot
      // be read counts as no finding.
      if (!t) t = trace_from_record(packed);
      if (!t) return false;
      // The local may fill its whole array with no closing zero, so the length is bounded by the
      // array's size.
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
    // An absent filter is bound as NULL, which makes its IS NULL test true and so leaves out no
    // call.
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
    // read covers all the period's outcomes, so those of loans the filters left out are passed
    // over: for calls B and D against outcomes A, B, C and D, A and C are skipped. It only moves
    // forward, so a call whose key is lower than the one before finds no outcome and adds no
    // setting finding.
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
