// `tarvo explain` gives each reason a concept may get nothing for, stored and dry; and runs that
// halt and stop leave the book as it was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

#include "app/explain/explanation.h"
#include "app/show/reason.h"
#include "calc/round.h"
#include "explain_fixture.h"

namespace tarvo::app {
namespace {

using json = nlohmann::json;

// A book with a loan for each reason the plug-in gives, in the stored run and in a dry run:
// explain names the reason in words and by its key. The table lists every reason a book can
// show; "not reached" is only the trace's state before the call decides, and a balance that
// turns 0 between the call's queries cannot come from a book (tests/reason_test.cpp has both).
TEST_F(Explain, ExplainGivesEachReason) {
  const std::string book = reasons_book();
  for (const char* p : {"P1", "P0"})
    ASSERT_EQ(tarvo({"run", book, "--period", p, "--on-halt", "continue", "--format", "csv"}).code,
              0);
  struct Case {
    const char* loan;
    const char* period;
    Concept of;
    std::int32_t reason;
  };
  const Case cases[] = {
      {"R-ALL", "P1", Concept::installment, TARVO_REASON_CHARGED},
      {"R-ALL", "P1", Concept::interest, TARVO_REASON_CHARGED},
      {"R-ALL", "P1", Concept::additional_charge, TARVO_REASON_CHARGED},
      {"R-BAL", "P1", Concept::installment, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"R-BAL", "P1", Concept::additional_charge, TARVO_REASON_BALANCE_NOT_POSITIVE},
      {"R-NOENTRY", "P1", Concept::installment, TARVO_REASON_NO_ENTRY},
      {"R-ENTRY0", "P1", Concept::installment, TARVO_REASON_ENTRY_NOT_POSITIVE},
      {"R-NOINT", "P1", Concept::interest, TARVO_REASON_NO_INTEREST},
      {"R-BLANK", "P1", Concept::interest, TARVO_REASON_CONCEPT_BLANK},
      {"R-BLANK", "P1", Concept::additional_charge, TARVO_REASON_CONCEPT_BLANK},
      {"R-NOTDUE", "P1", Concept::interest, TARVO_REASON_NOT_DUE},
      {"R-NOLAST", "P1", Concept::interest, TARVO_REASON_NO_LAST_DATE},
      {"R-ZERO", "P1", Concept::interest, TARVO_REASON_NOT_POSITIVE},
      {"R-NORATE", "P1", Concept::additional_charge, TARVO_REASON_NO_RATE},
      {"R-MIN", "P1", Concept::additional_charge, TARVO_REASON_NOT_ABOVE_MINIMUM},
      {"R-NAN", "P0", Concept::additional_charge, TARVO_REASON_NOT_FINITE},
  };
  std::set<std::int32_t> shown;
  const std::string before = slurp(book);
  for (const Case& c : cases) {
    const std::string name = std::string(c.loan) + " " + std::string(concept_key(c.of));
    for (const bool dry : {false, true}) {
      std::vector<std::string> args{"explain", book, "--period", c.period, "--loan", c.loan};
      if (dry) args.push_back("--dry-run");
      const Outcome t = tarvo(args);
      ASSERT_EQ(t.code, 0) << name << ": " << t.err;
      const std::string head = "\n" + std::string(concept_words(c.of)) + ": " +
                               (c.reason == TARVO_REASON_CHARGED
                                    ? std::string("charged ")
                                    : "nothing, " + std::string(reason_words(c.reason)) + "\n");
      EXPECT_NE(t.out.find(head), std::string::npos) << name << (dry ? " (dry)" : "") << ":\n"
                                                     << t.out;
      args.insert(args.end(), {"--format", "json"});
      const Outcome j = tarvo(args);
      ASSERT_EQ(j.code, 0) << name << ": " << j.err;
      EXPECT_EQ(json::parse(j.out)["concepts"][std::string(concept_key(c.of))]["reason"],
                reason_key(c.reason))
          << name << (dry ? " (dry)" : "");
    }
    shown.insert(c.reason);
  }
  EXPECT_EQ(slurp(book), before) << "explain wrote into the book";
#define TARVO_REASON_SHOWN_(NAME, value, key, words) \
  EXPECT_TRUE((value) == TARVO_REASON_NOT_REACHED || shown.count(value)) << key;
  TARVO_TRACE_REASONS(TARVO_REASON_SHOWN_)
#undef TARVO_REASON_SHOWN_

  // The not-due loan says from when it is due and shows its halt; the one without an interest
  // date says so.
  const Outcome due = tarvo({"explain", book, "--period", "P1", "--loan", "R-NOTDUE"});
  EXPECT_NE(due.out.find("due from 2026-02-14"), std::string::npos) << due.out;
  EXPECT_NE(due.out.find("1 halt answered \"go on\":\n  Prestamo R-NOTDUE empleado E2"),
            std::string::npos)
      << due.out;
  EXPECT_NE(due.out.find("setting MSPDEBUGINT = \"S\" (set in the book)"), std::string::npos)
      << due.out;

  // A halt answered "end": the run stops there, says at which loan, and keeps the book as it
  // was, so that explain still shows the run before.
  const Outcome stopped = tarvo({"run", book, "--period", "P1", "--on-halt", "stop"});
  EXPECT_EQ(stopped.code, 3);
  EXPECT_NE(stopped.err.find("stopped at the halt of loan \"R-NOTDUE\": the book is unchanged"),
            std::string::npos)
      << stopped.err;
  EXPECT_EQ(slurp(book), before);
  const Outcome asked = tarvo({"run", book, "--period", "P1", "--on-halt", "ask"}, "e\n");
  EXPECT_EQ(asked.code, 3) << asked.err;
  EXPECT_EQ(slurp(book), before);
}

// A dry run calls the plug-in now on the book as it is: on a book unchanged since its run it
// says what the stored run says, word for word after its head; after a change it shows the
// change while the stored explanation does not; and it never writes into the book.
TEST_F(Explain, DryRunCallsThePluginOnTheBookAsItIsNow) {
  const std::string demo = demo_book();
  const std::string before = slurp(demo);
  const auto body = [](const std::string& text) {  // without the head's second line
    const std::size_t a = text.find('\n'), b = text.find('\n', a + 1);
    return text.substr(0, a) + text.substr(b);
  };
  for (const char* loan : {"PR-0001", "PR-0002", "PR-0003", "PR-0004", "PR-0005", "PR-0006",
                           "PR-0007", "PR-0008", "PR-0009", "PR-0010", "PR-0011", "PR-0012"}) {
    const Outcome stored = tarvo({"explain", demo, "--period", "2026-01", "--loan", loan});
    const Outcome dry =
        tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--dry-run"});
    ASSERT_EQ(dry.code, 0) << loan << ": " << dry.err;
    EXPECT_TRUE(dry.err.empty()) << loan << ": " << dry.err;
    EXPECT_NE(dry.out.find("\n  a dry run: the plug-in called now on the book as it is, not the "
                           "stored run; nothing written\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(body(dry.out), body(stored.out)) << loan;
    json s = json::parse(
        tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--format", "json"}).out);
    json d = json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", loan, "--format",
                                "json", "--dry-run"})
                             .out);
    EXPECT_EQ(d["dry_run"], true);
    EXPECT_EQ(s["dry_run"], false);
    for (json* j : {&s, &d}) {
      j->erase("dry_run");
      j->erase("run_at");
    }
    EXPECT_EQ(d, s) << loan;
  }
  EXPECT_EQ(slurp(demo), before) << "a dry run wrote into the book";

  // A balance changed since the run: the dry run shows the new one, the stored run the old.
  spit(dir / "b.csv", "loan,concept,balance\nPR-0001,C100,500\n");
  ASSERT_EQ(tarvo({"import", demo, "balances", (dir / "b.csv").string(), "--update"}).code, 0);
  const Outcome dry =
      tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001", "--dry-run"});
  EXPECT_NE(dry.out.find("balance answered     500.00"), std::string::npos) << dry.out;
  EXPECT_NE(dry.out.find("installment: charged 500.00"), std::string::npos) << dry.out;
  const Outcome stored = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001"});
  EXPECT_NE(stored.out.find("installment: charged 1090.00"), std::string::npos) << stored.out;

  // A closed period and a period never run can be looked at; every loan of the period comes
  // in one array.
  const std::string changed = slurp(demo);
  for (const char* p : {"2025-12", "2026-02"}) {
    const Outcome all =
        tarvo({"explain", demo, "--period", p, "--all", "--dry-run", "--format", "json"});
    ASSERT_EQ(all.code, 0) << p << ": " << all.err;
    const json a = json::parse(all.out);
    ASSERT_EQ(a.size(), 12u) << p;
    EXPECT_EQ(a[0]["loan"], "PR-0001");
    EXPECT_EQ(a[11]["loan"], "PR-0012");
    EXPECT_EQ(a[0]["period"], p);
  }
  EXPECT_EQ(slurp(demo), changed) << "a dry run wrote into the book";

  const Outcome never = tarvo({"explain", demo, "--period", "2026-02", "--all"});
  EXPECT_EQ(never.code, 2);
  EXPECT_NE(never.err.find("period \"2026-02\" has no stored run"), std::string::npos) << never.err;
}

// Several loans at once: each in turn, in the order asked, as one document; a bad one among
// them is refused before anything is written.
TEST_F(Explain, SeveralLoansAtOnce) {
  const std::string demo = demo_book();
  const Outcome one = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003"});
  const Outcome two = tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0001"});
  const Outcome both =
      tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003", "--loan", "PR-0001"});
  ASSERT_EQ(both.code, 0) << both.err;
  EXPECT_EQ(both.out, one.out + "\n" + two.out);
  const json j = json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003",
                                    "--loan", "PR-0001", "--format", "json"})
                                 .out);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 2u);
  EXPECT_EQ(j[0], json::parse(tarvo({"explain", demo, "--period", "2026-01", "--loan", "PR-0003",
                                     "--format", "json"})
                                  .out));
  const json all =
      json::parse(tarvo({"explain", demo, "--period", "2026-01", "--all", "--format", "json"}).out);
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[2], j[0]);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {"an unknown loan among good ones",
       {"--loan", "PR-0001", "--loan", "PR-9999"},
       "unknown loan \"PR-9999\""},
      {"neither --loan nor --all", {}, "name the loan to explain with --loan KEY, or give --all"},
      {"both --loan and --all", {"--loan", "PR-0001", "--all"}, "--all and --loan cannot go"},
      {"an unknown period", {"--all", "--period", "2025-11"}, "unknown period"},
      {"a dry run of a loan of another payroll type",
       {"--period", "2026-01A", "--loan", "PR-0001", "--dry-run"},
       "loan \"PR-0001\" is of payroll type \"MEN\"; period \"2026-01A\" is of \"QUI\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"explain", demo};
    if (std::find(c.args.begin(), c.args.end(), "--period") == c.args.end())
      args.insert(args.end(), {"--period", "2026-01"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome r = tarvo(args);
    EXPECT_EQ(r.code, 2) << c.name;
    EXPECT_TRUE(r.out.empty()) << c.name << ": " << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
}  // namespace tarvo::app
