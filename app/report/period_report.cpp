/*
 * Fills a PeriodReport from the book with SELECT statements alone. read() opens the book, begins
 * one transaction and turns away a period with nothing stored; then read_run, read_totals,
 * read_revision and read_exceptions each fill their part of the report, using the period id that
 * read() has put in it. At the end the open database moves into PeriodReport::Rows, so that a
 * later walk of the rows sees the same state of the book as the totals.
 */
#include "app/report/period_report.h"

#include <filesystem>
#include <map>

#include "app/book/book.h"
#include "app/book/book_locale.h"
#include "app/book/book_settings.h"
#include "app/book_guard.h"
#include "app/run/loan_traces.h"
#include "app/run/period.h"
#include "app/show/quote_value.h"

namespace tarvo::app {

namespace {

// The loans named in the repeat warning of the report; the rest are counted.
constexpr std::size_t kRepeatsNamed = 20;

// The run the period's results are of: the latest that was not replaced.
void read_run(Db& db, PeriodReport& r) {
  Stmt q(db.get(),
         "SELECT run_at, inputs, plugin, id FROM runs WHERE period = ?1 AND replaced_by IS NULL "
         "ORDER BY id DESC LIMIT 1");
  q.bind(1, std::string_view(r.period));
  // Without a row in runs the fields stay empty and halts_kept stays false, which the page words
  // as a run without history.
  if (!q.step()) return;
  r.run_at = q.text(0);
  r.inputs = q.text(1);
  r.plugin = q.text(2);
  const std::int64_t run = q.integer(3);
  r.halts_kept = true;
  Stmt h(db.get(), "SELECT loan, message, answer FROM run_halts WHERE run = ?1 ORDER BY seq");
  h.bind(1, run);
  while (h.step())
    r.halts.push_back({std::string(h.text(0)), std::string(h.text(1)), std::string(h.text(2)),
                       stored_halt_words(db, r.period, h.text(0))});
}

// The totals per concept, from one pass over the rows; the rows themselves are walked again
// when the report is written (PeriodReport::Rows).
std::size_t read_totals(Db& db, PeriodReport& r) {
  Stmt q(db.get(), "SELECT concept, amount FROM results WHERE period = ?1");
  q.bind(1, std::string_view(r.period));
  // The transparent comparison lets find() take the view, so a string is built only for a new
  // code. The map's order is also the byte order of r.totals.
  std::map<std::string, PeriodReport::ConceptTotal, std::less<>> totals;
  std::size_t rows = 0;
  for (; q.step(); ++rows) {
    const std::string_view code = q.text(0);
    auto it = totals.find(code);
    if (it == totals.end())
      it = totals.emplace(std::string(code), PeriodReport::ConceptTotal{}).first;
    PeriodReport::ConceptTotal& t = it->second;
    t.concept_code = it->first;
    ++t.rows;
    t.amount.add(q.real(1));
    r.grand_total.add(q.real(1));
  }
  for (auto& [code, t] : totals) r.totals.push_back(std::move(t));
  return rows;
}

// The period's closes, oldest first: the last is in force unless a reopen undid it. The
// close that this revision replaces is the latest one undone.
void read_revision(Db& db, PeriodReport& r) {
  struct Close {
    std::string closed_at;
    std::int64_t run = 0;
    bool in_force = false;
  };
  std::vector<Close> closes;
  Stmt q(db.get(),
         "SELECT closed_at, run, reopened_at IS NULL FROM closes WHERE period = ?1 ORDER BY id");
  q.bind(1, std::string_view(r.period));
  while (q.step()) closes.push_back({std::string(q.text(0)), q.integer(1), q.integer(2) != 0});
  if (closes.empty()) return;
  const bool closed = closes.back().in_force;
  if (closed) r.closed_at = closes.back().closed_at;
  // Two closes with the last in force make this revision 2; with the last one reopened, the draft
  // is revision 3.
  r.revision = closes.size() + (closed ? 0 : 1);
  if (r.revision < 2) return;
  // Revisions count from 1 and the vector from 0, so the one before is at revision - 2: for
  // revision 3 that is closes[1]. The return above keeps the subtraction from going below zero.
  const Close& before = closes[r.revision - 2];
  r.replaces = PeriodReport::Replaced{r.revision - 1, before.closed_at,
                                      diff_rows_since(db, r.period, before.run)};
}

void read_exceptions(Db& db, PeriodReport& r) {
  r.summary = stored_summary(db, r.period);
  Stmt q(db.get(),
         "SELECT employee, loan, motivo_cuota, motivo_int, motivo_adic FROM loan_calls "
         "WHERE period = ?1 AND rows = 0 ORDER BY seq");
  q.bind(1, std::string_view(r.period));
  while (q.step()) {
    r.without_rows.push_back(
        {std::string(q.text(0)),
         std::string(q.text(1)),
         {static_cast<std::int32_t>(q.integer(2)), static_cast<std::int32_t>(q.integer(3)),
          static_cast<std::int32_t>(q.integer(4))}});
  }
  r.repeats = find_repeats(db, r.period, kRepeatsNamed);
  r.amount_warnings = stored_amount_warnings(db, r.period);
  r.skipped = skipped_loans(db, r.period, r.payroll_type);

  // The settings answered with their default, by name, with how many loans were.
  std::map<std::string, PeriodReport::DefaultSetting> defaults;
  Stmt d(db.get(), "SELECT defaults FROM loan_calls WHERE period = ?1 AND defaults <> ''");
  d.bind(1, std::string_view(r.period));
  // Each row holds setting names parted by newlines: "A\nB" counts one loan for A and one for B.
  // Empty pieces are passed over.
  while (d.step()) {
    std::string_view names = d.text(0);
    while (!names.empty()) {
      const std::size_t nl = names.find('\n');
      const std::string name(names.substr(0, nl));
      if (!name.empty()) {
        defaults[name].name = name;
        ++defaults[name].loans;
      }
      // The last name has no newline after it. Going on would remove npos + 1, which wraps to 0,
      // and the loop would not end.
      if (nl == std::string_view::npos) break;
      names.remove_prefix(nl + 1);
    }
  }
  // Adds what the book knows of each setting. One that no loan had defaulted is still listed if
  // the book holds a default for it, with loans left at 0; a defaulted one that the book lacks
  // keeps its value and description unset.
  for (const Setting& s : list_book_settings(db)) {
    const auto it = defaults.find(s.name);
    if (it == defaults.end() && !s.default_value) continue;
    PeriodReport::DefaultSetting& e = defaults[s.name];
    e.name = s.name;
    e.value = s.value;
    e.default_value = s.default_value;
    e.description = s.description;
  }
  for (auto& [name, e] : defaults) r.defaults.push_back(std::move(e));
}

Result<void> read(const std::string& book_path, const std::string& id, PeriodReport& r) {
  Result<Db> book = open_book(book_path, false);
  if (!book) return book.failure();
  Db& db = *book;
  // One read transaction for every figure and, later, the rows.
  db.exec("BEGIN");
  const Result<Period> period = load_period(db, book_path, id);
  if (!period) return period.failure();
  r.book = std::filesystem::path(book_path).filename().string();
  r.money = book_money_style(db);
  r.period = period->id;
  r.payroll_type = period->payroll_type;
  r.first_day = period->first_day;
  r.last_day = period->last_day;

  // A trace or a run row is enough: a run that posted no rows can still be reported. SELECT EXISTS
  // gives one row whatever it finds, so the answer is read right after step().
  Stmt stored(db.get(),
              "SELECT EXISTS (SELECT 1 FROM results WHERE period = ?1) "
              "OR EXISTS (SELECT 1 FROM period_traces WHERE period = ?1) "
              "OR EXISTS (SELECT 1 FROM runs WHERE period = ?1)");
  stored.bind(1, std::string_view(id));
  stored.step();
  if (stored.integer(0) == 0) {
    return bad_input(book_path + ": period " + quote_value(id) +
                     " has no stored run to report: `tarvo run` it first (a --dry-run stores "
                     "nothing)");
  }
  read_run(db, r);
  const std::size_t rows = read_totals(db, r);
  read_revision(db, r);
  read_exceptions(db, r);
  // db is moved from here, so whatever needs it must be read above. The key words are read through
  // kept before keep() takes the pointer away.
  auto kept = std::make_shared<Db>(std::move(db));
  r.words = KeyWords::as_asked(*kept);
  r.rows.keep(std::move(kept), r.period, rows);
  return {};
}

}  // namespace

void PeriodReport::Rows::each(const std::function<void(const Row&)>& f) const {
  if (!db_) return;
  // The order by employee puts each employee's rows together, which the page needs for its
  // subtotals. Each call prepares its own statement, so the rows can be walked more than once.
  Stmt q(db_->get(),
         "SELECT employee, loan, concept, amount FROM results WHERE period = ?1 "
         "ORDER BY employee, seq");
  q.bind(1, std::string_view(period_));
  while (q.step())
    f({std::string(q.text(0)), std::string(q.text(1)), std::string(q.text(2)), q.real(3)});
}

std::string plugin_words(std::string_view identity) {
  // "tarvo X, host ABI N, PATH, xxh3 HASH": the path may hold ", " itself.
  const std::size_t abi = identity.find(", host ABI ");
  // The search starts one past abi so as not to find the comma that opens ", host ABI " itself.
  // With rfind for the hash, "tarvo 1.0.0, host ABI 5, /a, b.so, xxh3 54" becomes "tarvo 1.0.0,
  // host ABI 5, xxh3 54".
  const std::size_t path = abi == std::string_view::npos ? abi : identity.find(", ", abi + 1);
  const std::size_t hash = identity.rfind(", xxh3 ");
  // An identity of another form is returned whole.
  if (path == std::string_view::npos || hash == std::string_view::npos || hash < path) {
    return std::string(identity);
  }
  return std::string(identity.substr(0, path)) + std::string(identity.substr(hash));
}

Result<PeriodReport> read_period_report(const std::string& book_path,
                                        const std::string& period) noexcept {
  PeriodReport r;
  // read() fills r in place, so on failure r may be half filled; it is dropped and only the
  // failure is returned.
  const Result<void> done = guard_book(book_path, [&] { return read(book_path, period, r); });
  if (!done) return done.failure();
  return r;
}

}  // namespace tarvo::app
