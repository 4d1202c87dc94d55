// The demo book: a dozen loans of one payroll period that together show the three concepts,
// both interest methods (employees E-05 to E-08 have MSP:TpCalcInt = D), both year bases,
// mode V, a loan without schedule entries, a loan whose interest is not yet due (with the
// diagnostic switched on), and a loan whose balance is 0.
//
// A demo book carries the setting kDemoMark (scope '', value "S"), so that `tarvo demo` can
// tell a book it made, which it may replace, from any other, which it never touches.
#pragma once

#include <cstddef>

#include "app/book/sqlite_db.h"
#include "app/result.h"

namespace tarvo::app {

inline constexpr const char* kDemoPeriod = "2026-01";
// The month before it, which the demo runs and closes first: the close posts its loan ledger
// (the book's tarvo.ledger is "principal"), from which kDemoPeriod is charged.
inline constexpr const char* kDemoFirstPeriod = "2025-12";
inline constexpr const char* kDemoMark = "tarvo.demo";

// Fills an empty book (schema already created) with the demo's tables, through the CSV
// importer; a failure "demo book: " and the importer's message.
Result<void> fill_demo_book(Db& db);

// True when path is a book that fill_demo_book() made (a readable tarvo book with the mark).
bool is_demo_book(const std::string& path);

}  // namespace tarvo::app
