/*
 * Calls a plug-in's entry once for each loan of a period's payroll type, lists the rows it posts
 * and, unless the run is dry, stores them. For each loan, run() fills the host's buffers and
 * schedule, calls entry(), then takes the posted rows from the concept table and reads changed
 * loan fields back from the same buffers. During the call the hooks answer from run()'s locals,
 * which must therefore describe the current loan. Changes to the book sit in one transaction,
 * committed only after the listing is flushed. run_period() turns exceptions into failures.
 */
#include "app/run_period.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "app/book/book.h"
#include "app/book/sqlite_db.h"
#include "app/printable.h"
#include "app/quote_value.h"
#include "calc/day_number.h"
#include "host/cep.h"
#include "standin/concept_table.h"
#include "standin/thread_host.h"

namespace tarvo::app {

namespace {

using host::RecordView;
using host::StoredDate;
using host::standin::ConceptTable;
using host::standin::SettingQuery;
using host::standin::ThreadHost;

// run() reads these columns by position, from 0 (loan) to 16 (balance), so a change to the list
// must be matched there. The order by loan is what the merge with kScheduleSql relies on. The LEFT
// JOIN keeps a loan that has no balance row, with a NULL balance; the inner join drops a loan
// whose config has no row.
constexpr const char* kLoansSql = R"sql(
SELECT l.loan, l.employee, l.f_ini_int, l.monto, l.amortizado, l.tp_int, l.tasa_int, l.per_i,
       l.f_ult_int, l.tasa_adic, l.base_int,
       c.cpt_cuota, c.cpt_int, c.desc_saldo, c.cpt_adic, c.monto_min,
       b.balance
FROM loans l
JOIN concept_configs c ON c.id = l.config
LEFT JOIN balances b ON b.loan = l.loan AND b.concept = c.cpt_cuota
WHERE l.payroll_type = ?1
ORDER BY l.loan)sql";

// A plain scan in primary-key order: no sort, no temporary table. Entries of loans of other
// payroll types are read and skipped by the merge.
constexpr const char* kScheduleSql = R"sql(
SELECT loan, capital, cuota FROM schedule ORDER BY loan, seq)sql";

// A stored value that cannot be loaded: the run stops with it, naming it.
struct BadValue {
  // The message without the book's path, which run_period() puts in front of it.
  std::string what;
};

// A date column: NULL is no date. A text that is not a date (a book edited by other means)
// stops the run rather than posting a loan as if it had no date.
StoredDate date_or_none(const Stmt& s, int col, std::string_view loan, const char* column) {
  if (s.is_null(col)) return {};
  const auto d = parse_iso_date(s.text(col));
  if (!d) {
    throw BadValue{"loan " + quote_text(loan) + ": " + column + " " + quote_value(s.text(col)) +
                   " is not a date"};
  }
  return *d;
}

// Left-aligns s in w characters: "PR-1" in 21 gets 17 spaces after it. A longer text is kept
// whole, never cut.
std::string pad(std::string_view s, std::size_t w) {
  std::string out(s);
  if (out.size() < w) out.append(w - out.size(), ' ');
  return out;
}

std::string pad_left(std::string_view s, std::size_t w) {
  std::string out;
  if (s.size() < w) out.append(w - s.size(), ' ');
  out += s;
  return out;
}

// What was posted under one concept code. run() keys these by code in a std::map, so the totals
// come out in code order.
struct Totals {
  std::size_t rows = 0;
  double amount = 0;
};

// Streams the listing in one of three formats. The calls must be begin(), row() for each posted
// row, then end(): in JSON each writes a part of a single document that is complete only after
// end().
class Writer {
 public:
  Writer(Output& out, Format f) : out_(out), f_(f) {}

  void begin(std::string_view period, std::string_view type, std::string_view first,
             std::string_view last) {
    switch (f_) {
      case Format::table:
        out_.write("period " + printable(period) + ": " + printable(first) + " to " +
                   printable(last) + ", payroll type " + printable(type) + "\n");
        out_.write(pad("employee", 21) + pad("loan", 21) + pad("concept", 8) +
                   pad_left("amount", 16) + "\n");
        break;
      case Format::csv:
        out_.write("employee,loan,concept,amount\n");
        break;
      case Format::json: {
        Json head = {{"period", std::string(period)},
                     {"payroll_type", std::string(type)},
                     {"first_day", std::string(first)},
                     {"last_day", std::string(last)}};
        // The head is dumped as a whole object and then reopened, so that rows can follow one at a
        // time instead of being held in memory: {"a":1} becomes {"a":1,"rows":[.
        std::string h = dump_json(head, -1);
        h.pop_back();  // the closing brace
        out_.write(h + ",\"rows\":[");
        break;
      }
    }
  }

  void row(std::string_view employee, std::string_view loan, std::string_view concept_code,
           double amount) {
    switch (f_) {
      case Format::table:
        line_ = pad(printable(employee), 21);
        line_ += pad(printable(loan), 21);
        line_ += pad(printable(concept_code), 8);
        line_ += pad_left(format_money(amount), 16);
        line_ += '\n';
        break;
      case Format::csv:
        line_ = csv_field(employee);
        line_ += ',';
        line_ += csv_field(loan);
        line_ += ',';
        line_ += csv_field(concept_code);
        line_ += ',';
        // CSV and JSON carry the real itself, while the table rounds to the cent: 0.125 is 0.125
        // here and 0.13 there.
        line_ += format_real(amount);
        line_ += '\n';
        break;
      case Format::json:
        line_ = rows_ ? ",\n" : "\n";
        line_ += dump_json(Json{{"employee", std::string(employee)},
                                {"loan", std::string(loan)},
                                {"concept", std::string(concept_code)},
                                {"amount", real_json(amount)}},
                           -1);
        break;
    }
    ++rows_;
    out_.write(line_);
  }

  void end(const std::map<std::string, Totals>& totals, std::size_t loans) {
    switch (f_) {
      case Format::table: {
        out_.write("\ntotals\n" + pad("concept", 8) + pad_left("rows", 8) + pad_left("amount", 16) +
                   "\n");
        for (const auto& [c, t] : totals) {
          out_.write(pad(printable(c), 8) + pad_left(std::to_string(t.rows), 8) +
                     pad_left(format_money(t.amount), 16) + "\n");
        }
        out_.write(std::to_string(loans) + " loans, " + std::to_string(rows_) + " rows\n");
        break;
      }
      case Format::csv:
        // No totals here, so that each line after the header is a posted row.
        break;
      case Format::json: {
        Json jt = Json::array();
        for (const auto& [c, t] : totals) {
          jt.push_back({{"concept", c}, {"rows", t.rows}, {"amount", real_json(t.amount)}});
        }
        // With no rows the line break is left out and the array closes as [].
        out_.write(std::string(rows_ ? "\n" : "") + "],\"totals\":" + dump_json(jt, -1) +
                   ",\"loans\":" + std::to_string(loans) + "}\n");
        break;
      }
    }
  }

 private:
  Output& out_;
  Format f_;
  std::string line_;
  // Rows written so far. row() reads it before counting, since zero means that the JSON element
  // takes no comma in front.
  std::size_t rows_ = 0;
};

// Clears the hooks that capture this run's locals, on every way out.
struct HookGuard {
  ThreadHost& h;
  ~HookGuard() {
    h.balance = nullptr;
    h.setting = nullptr;
    h.halt = nullptr;
    h.trace = nullptr;
    h.schedule().clear_entries();
    ConceptTable::instance().clear();
  }
};

// A setting the plug-in asked for and the book does not have, as the query described it, kept
// until the end of the run.
struct AbsentSetting {
  std::string description, type_name, default_value;
};

Result<void> run(const RunOptions& o, tarvo_entry entry, Output& out, std::FILE* err,
                 std::FILE* in) {
  Result<Db> book = open_book(o.book, !o.dry_run);
  if (!book) return book.failure();
  Db& db = *book;
  sqlite3* s = db.get();
  db.exec("PRAGMA cache_size = -16384");  // 16 MiB, whatever the size of the book

  // Declared after the book and before the statements, so that on the way out the statements go
  // first, then the transaction, then the connection.
  std::optional<Transaction> tx;
  if (!o.dry_run) {
    tx.emplace(db);
    // Inside the transaction, so that its changes stay only if the whole run commits.
    upgrade_book(db);
  }

  Stmt period(s,
              "SELECT p.payroll_type, p.first_day, p.last_day, t.divisor, t.factor, t.max_dias "
              "FROM periods p JOIN payroll_types t ON t.id = p.payroll_type WHERE p.id = ?1");
  period.bind(1, std::string_view(o.period));
  if (!period.step()) return bad_input(o.book + ": unknown period " + quote_text(o.period));
  // Copied, because the text views point into a row that period.reset() ends.
  const std::string type(period.text(0)), first(period.text(1)), last(period.text(2));
  const double divisor = period.real(3), factor = period.real(4), max_dias = period.real(5);
  period.reset();

  // Settings for the whole book, in memory; employee settings are looked up when any exist.
  std::unordered_map<std::string, std::string> book_settings;
  {
    Stmt q(s, "SELECT name, value FROM settings WHERE scope = ''");
    while (q.step()) book_settings.emplace(std::string(q.text(0)), std::string(q.text(1)));
  }
  bool scoped = false;
  {
    Stmt q(s, "SELECT EXISTS (SELECT 1 FROM settings WHERE scope <> '')");
    // EXISTS yields exactly one row, 0 or 1, so there is no empty case to handle.
    q.step();
    scoped = q.integer(0) != 0;
  }
  Stmt scoped_q;
  if (scoped) scoped_q = Stmt(s, "SELECT value FROM settings WHERE scope = ?1 AND name = ?2");
  Stmt balance_q(s, "SELECT balance FROM balances WHERE loan = ?1 AND concept = ?2");

  std::size_t total_loans = 0;
  if (o.progress) {
    Stmt q(s, "SELECT count(*) FROM loans WHERE payroll_type = ?1");
    q.bind(1, std::string_view(type));
    q.step();
    total_loans = static_cast<std::size_t>(q.integer(0));
  }

  Stmt loans(s, kLoansSql);
  loans.bind(1, std::string_view(type));
  Stmt sched(s, kScheduleSql);
  Stmt del, ins, upd, rec;
  if (!o.dry_run) {
    // A new run of a period replaces its earlier rows, which must go before the first insert
    // because seq starts again at 1.
    del = Stmt(s, "DELETE FROM results WHERE period = ?1");
    del.bind(1, std::string_view(o.period));
    del.step();
    ins = Stmt(s,
               "INSERT INTO results (period, seq, employee, loan, concept, amount) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    // Bound once for the whole run: resetting an SQLite statement keeps its bindings, and the loop
    // binds only 2 to 6 again.
    ins.bind(1, std::string_view(o.period));
    upd = Stmt(s, "UPDATE loans SET f_ult_int = ?1, per_i = ?2 WHERE loan = ?3");
  }

  ThreadHost& h = ThreadHost::current();
  h.reset();
  ConceptTable::instance().clear();
  // Made before any hook is set, so that every return or exception from here on clears them.
  const HookGuard guard{h};

  // CPR and TNM are the same for every loan; the plug-in only reads them.
  const auto first_day = parse_iso_date(first), last_day = parse_iso_date(last);
  // If only the last day fails to parse, the message quotes that one; if the first fails, or both
  // do, it quotes the first.
  if (!first_day || !last_day) {
    return bad_input(o.book + ": period " + quote_text(o.period) + ": " +
                     quote_value(first_day ? last : first) + " is not a date");
  }
  h.cpr().set(host::cpr::F_Ini, *first_day);
  h.cpr().set(host::cpr::F_Fin, *last_day);
  h.tnm().set(host::tnm::Divisor, divisor);
  h.tnm().set(host::tnm::Factor, factor);
  h.tnm().set(host::tnm::Max_Dias, max_dias);

  // What the hooks need about the current loan.
  std::string_view cur_loan, cur_concept, cur_employee;
  double cur_balance = 0;
  bool stop = false;
  bool progress_shown = false;
  std::map<std::string, AbsentSetting> absent;

  h.balance = [&](std::string_view loan, std::string_view concept_code) -> double {
    // The usual question, the current loan's own Cpt_Cuota balance, is answered from the joined
    // row without a query. Another loan or concept goes to the balances table, where a missing row
    // counts as 0.
    if (loan == cur_loan && concept_code == cur_concept) return cur_balance;
    balance_q.reset();
    balance_q.bind(1, loan).bind(2, concept_code);
    const double v = balance_q.step() ? balance_q.real(0) : 0.0;
    balance_q.reset();
    return v;
  };
  // The employee's own value wins over the book's. When neither exists the caller gets nullopt,
  // and outside a dry run the setting is noted; try_emplace keeps the first query's description if
  // the name is asked for again.
  h.setting = [&](const SettingQuery& q) -> std::optional<std::string> {
    if (scoped) {
      scoped_q.reset();
      scoped_q.bind(1, cur_employee).bind(2, q.name);
      if (scoped_q.step()) {
        // Copied before the reset, which ends the row the text belongs to.
        std::string v(scoped_q.text(0));
        scoped_q.reset();
        return v;
      }
      scoped_q.reset();
    }
    const auto it = book_settings.find(std::string(q.name));
    if (it != book_settings.end()) return it->second;
    if (!o.dry_run) {
      absent.try_emplace(std::string(q.name),
                         AbsentSetting{std::string(q.description), std::string(q.type_name),
                                       std::string(q.default_value)});
    }
    return std::nullopt;
  };
  // Runs inside the plug-in's call: it must not throw (the stand-in also catches), so it only
  // records the choice; the run acts on it once the call has returned.
  h.halt = [&](std::string_view message) {
    out.flush();  // the rows so far come before the message on a shared terminal
    // Leaves the progress line, which was written without a line break.
    if (progress_shown) std::fputs("\n", err);
    std::fprintf(err, "tarvo: halt: %s\n", printable(message).c_str());
    switch (o.on_halt) {
      case OnHalt::go_on:
        return;
      case OnHalt::stop:
        stop = true;
        return;
      case OnHalt::ask:
        break;
    }
    for (;;) {
      std::fputs("tarvo: end the run (nothing is written) or go on? [e/g] ", err);
      std::fflush(err);
      char buf[64];
      // End of input or a read error counts as a choice to stop; asking again would loop forever.
      if (!std::fgets(buf, sizeof buf, in)) {
        std::fputs("\n", err);
        stop = true;
        return;
      }
      if (buf[0] == 'e' || buf[0] == 'E') {
        stop = true;
        return;
      }
      if (buf[0] == 'g' || buf[0] == 'G') return;
    }
  };

  Writer w(out, o.format);
  w.begin(o.period, type, first, last);

  std::map<std::string, Totals> totals;
  std::size_t n_loans = 0;
  std::int64_t seq = 0;
  // Whether the schedule cursor stands on a row. It must not be stepped once this is false, since
  // SQLite would start the finished statement over from its first row.
  bool sched_row = sched.step();
  // Views of the host's buffers, not copies: what is set here is what the plug-in reads, and what
  // it changes there can be read back after entry().
  RecordView msp = h.msp(), cmp = h.cmp();
  auto& file = h.schedule();
  auto& table = ConceptTable::instance();

  while (loans.step()) {
    // Views into the cursor's current row, good only until the next loans.step().
    const std::string_view loan = loans.text(0), employee = loans.text(1);
    // The loan and its configuration into the buffers.
    std::memset(msp.mutable_bytes().data(), 0, msp.mutable_bytes().size());
    std::memset(cmp.mutable_bytes().data(), 0, cmp.mutable_bytes().size());
    msp.set(host::msp::Empleado, employee);
    msp.set(host::msp::Prestamo, loan);
    msp.set(host::msp::F_Ini_Int, date_or_none(loans, 2, loan, "f_ini_int"));
    msp.set(host::msp::Monto, loans.real(3));
    msp.set(host::msp::Amortizado, loans.real(4));
    msp.set(host::msp::Tp_Int, loans.text(5));
    msp.set(host::msp::Tasa_Int, loans.real(6));
    const auto per_i = static_cast<std::int32_t>(loans.integer(7));
    msp.set(host::msp::Per_I, per_i);
    const StoredDate f_ult = date_or_none(loans, 8, loan, "f_ult_int");
    msp.set(host::msp::F_Ult_Int, f_ult);
    msp.set(host::msp::Tasa_Adic, loans.real(9));
    msp.set(host::msp::Base_Int, loans.text(10));
    cmp.set(host::cmp::Cpt_Cuota, loans.text(11));
    cmp.set(host::cmp::Cpt_Int, loans.text(12));
    cmp.set(host::cmp::Desc_Saldo, loans.real(13));
    cmp.set(host::cmp::Cpt_Adic, loans.text(14));
    cmp.set(host::cmp::Monto_Min, loans.real(15));
    // Read back from the records, so that the balance hook compares against the keys as the
    // plug-in finds them there.
    cur_loan = msp.get(host::msp::Prestamo);
    cur_concept = cmp.get(host::cmp::Cpt_Cuota);
    cur_employee = employee;
    cur_balance = loans.is_null(16) ? 0.0 : loans.real(16);

    // This loan's schedule entries, from the cursor that walks alongside.
    file.clear_entries();
    while (sched_row && sched.text(0) < loan) sched_row = sched.step();
    // Both cursors run in ascending loan order, so one pass is enough. With loans A and C and
    // schedule rows A, A, B, C, loan A takes two entries; at C the loop above skips B and this one
    // takes the last. The comparison here must order keys as the SQL does.
    while (sched_row && sched.text(0) == loan) {
      file.add(loan, sched.real(1), sched.real(2));
      sched_row = sched.step();
    }

    entry();

    // Checked before the rows are taken, so that none of the halted loan's rows is listed or
    // stored. Returning here skips the commit.
    if (stop) {
      return Failure{Exit::stopped,
                     "stopped at the halt of loan " + quote_text(loan) + ": the book is unchanged"};
    }
    for (const auto& r : table.take()) {
      const std::string c = r.concept_code();
      const double amount = r.amount();
      w.row(employee, loan, c, amount);
      Totals& t = totals[c];
      ++t.rows;
      t.amount += amount;
      // Runs on across loans: if the first posts 2 rows and the second 3, they are numbered 1 to 2
      // and 3 to 5.
      ++seq;
      if (!o.dry_run) {
        ins.reset();
        ins.bind(2, seq)
            .bind(3, employee)
            .bind(4, loan)
            .bind(5, std::string_view(c))
            .bind(6, amount);
        ins.step();
      }
    }
    if (!o.dry_run) {
      const StoredDate f_ult_after = msp.get(host::msp::F_Ult_Int);
      const std::int32_t per_i_after = msp.get(host::msp::Per_I);
      // Only a loan the plug-in changed is written back. The update touches neither payroll_type
      // nor loan, by which the still open loans cursor filters and sorts.
      if (!(f_ult_after == f_ult) || per_i_after != per_i) {
        upd.reset();
        const std::string iso = format_iso_date(f_ult_after);
        // No date goes back as NULL, which date_or_none() reads as no date on the next run.
        if (iso.empty()) {
          upd.bind_null(1);
        } else {
          upd.bind(1, std::string_view(iso));
        }
        upd.bind(2, std::int64_t{per_i_after}).bind(3, loan);
        upd.step();
      }
    }
    // Counts loans the plug-in was called for, including those that posted nothing.
    ++n_loans;
    // Further loans would be work for nothing; the flush check below reports the failure, ahead of
    // the commit.
    if (out.failed()) break;
    if (o.progress && (n_loans % 1024) == 0) {
      std::fprintf(err, "\rtarvo run %s: %zu/%zu loans", printable(o.period).c_str(), n_loans,
                   total_loans);
      progress_shown = true;
    }
  }
  if (progress_shown) std::fputs("\r\x1b[K", err);

  w.end(totals, n_loans);
  // Must come before the commit: if the listing cannot be delivered, the book is not changed
  // either.
  if (!out.flush()) {
    return failure(std::string("cannot write standard output: ") + std::strerror(errno) +
                   (o.dry_run ? "" : "; the book is unchanged"));
  }
  if (!o.dry_run) {
    // ?4 fills both value and default_value, so a noted setting starts at its default, and the
    // next run finds it among the book's settings.
    Stmt r(s,
           "INSERT OR IGNORE INTO settings (scope, name, value, description, type_name, "
           "default_value) VALUES ('', ?1, ?4, ?2, ?3, ?4)");
    for (const auto& [name, a] : absent) {
      r.reset();
      r.bind(1, std::string_view(name))
          .bind(2, std::string_view(a.description))
          .bind(3, std::string_view(a.type_name))
          .bind(4, std::string_view(a.default_value));
      r.step();
    }
    tx->commit();
  }
  return {};
}

}  // namespace

Result<void> run_period(const RunOptions& opts, tarvo_entry entry, Output& out, std::FILE* err,
                        std::FILE* in) noexcept {
  // The function is noexcept, so an exception that got past these handlers would end the process.
  // BadValue does not derive from std::exception and needs its own handler; bad_alloc does, so it
  // must be caught before the general one.
  try {
    return run(opts, entry, out, err, in);
  } catch (const BadValue& b) {
    return bad_input(opts.book + ": " + b.what);
  } catch (const DbError& e) {
    return failure(opts.book + ": " + e.what());
  } catch (const std::bad_alloc&) {
    return failure("out of memory");
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

}  // namespace tarvo::app
