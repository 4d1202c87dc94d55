// Day numbers: consecutive calendar days differ by exactly 1, and day 1 is 1 January of the
// year 1 of the proleptic Gregorian calendar (as Python's date.toordinal()). A day number of
// 0 or less means no date.
//
//   load_date({31, 1, 2026}) == 739647     store_date(739647) == {31, 1, 2026}
//   load_date({0, 0, 0}) == 0              load_date({31, 4, 2026}) == 0 (no such day)
//
// A stored date loads as no date unless it names a real day of the years 1 to 32767 (the
// range of the standard civil calendar). Year, month and day of every long day number follow
// the proleptic calendar exactly, backwards through a year 0 and on past the library's year
// -32767 to the far ends of the long range (a corrupt day count may reach them):
//
//   day 0              31 December of the year 0
//   day -11968265      1 January -32767, the first day of std::chrono's calendar
//   day -11968266      31 December -32768
//   day -2147483648    22 June -5879610
#pragma once

#include <cstdint>

#include "host/record_view.h"

namespace tarvo::calc {

using DayNumber = std::int32_t;

DayNumber load_date(host::StoredDate d);
// A day number of 0 or less, or one past 31 December 32767, stores as no date (zero bytes).
host::StoredDate store_date(DayNumber n);

int year_of(DayNumber n);
int month_of(DayNumber n);  // 1 to 12
int day_of(DayNumber n);    // 1 to 31

// The day number of a calendar date; the date must exist, in the years -32767 to 32767.
DayNumber make_date(int month, int day, int year);

// 365, or 366 in a leap year: make_date(12, 31, y) - make_date(1, 1, y) + 1, for any year.
int days_of_year(int year);

}  // namespace tarvo::calc
