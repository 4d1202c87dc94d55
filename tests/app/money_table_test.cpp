// Money to the cent, exact totals, and the table writer's columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/show/money.h"
#include "app/show/table.h"

namespace tarvo::app {
namespace {

// Checks how amounts become text: rounded to the cent, added up exactly, grouped in a book's own
// style, lined up in tables and written as JSON rows. The text from format_money is the common
// form, which styled_money and the table's money columns take as input. Tables and listings write
// through an Output onto a temporary file, which helpers read back for comparison. A listing
// inside a larger document needs its calls in order: the opening document, the rows, finish, then
// the tail.
TEST(MoneyTest, AmountsToTheCent) {
  struct Case {
    const char* name;
    double value;
    // Null where the digits are not spelled out; such a value is checked by its properties
    // instead.
    const char* shown;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Rounding goes by the exact binary value, and a true half goes away from zero: 0.125 gives 0.13
  // and -0.125 gives -0.13. A result of zero loses its sign, so -0.004 is "0.00".
  const Case cases[] = {
      {"whole", 1100, "1100.00"},
      {"binary noise", 6558.860000000001, "6558.86"},
      {"noise below", 26.985035999999997, "26.99"},
      {"sum of tenths", 0.1 + 0.2, "0.30"},
      {"half cent just above", 0.005, "0.01"},  // 0.005 is 0.00500000000000000010...
      {"half cent just below", 2.675, "2.67"},  // 2.675 is 2.67499999999999982236...
      {"exact half cent", 0.125, "0.13"},
      {"exact half cent, negative", -0.125, "-0.13"},
      {"negative", -2.5, "-2.50"},
      {"rounds to zero from below", -0.004, "0.00"},
      {"negative zero", -0.0, "0.00"},
      {"one cent negative", -0.01, "-0.01"},
      {"a trillion", 1e12, "1000000000000.00"},
      {"a trillion and a cent", 1e12 + 0.01, "1000000000000.01"},
      {"past 53 bits of cents", 1e300, nullptr},
      {"nan", nan, "nan"},
      {"inf", inf, "inf"},
      {"-inf", -inf, "-inf"},
  };
  for (const Case& c : cases) {
    const std::string shown = format_money(c.value);
    if (c.shown) {
      EXPECT_EQ(shown, c.shown) << c.name;
    } else {
      // 1e300 is far past the range where a double can count single cents, so the cents must be
      // zero and the text must read back as the very same double.
      EXPECT_EQ(shown.substr(shown.size() - 3), ".00") << c.name;
      EXPECT_EQ(std::stod(shown), c.value) << c.name;
    }
  }
}

// Rounding happens once, on the exact total. In "negative half cent", -0.25 + 0.125 is -0.125,
// which goes to -0.13.
TEST(MoneyTest, TotalsAreExactToTheCent) {
  struct Case {
    const char* name;
    std::vector<double> amounts;
    const char* total;
  };
  // Ten trillions followed by ten single cents: the total of 10000000000000.10 must still show the
  // small amounts that came after the large ones.
  std::vector<double> trillions(10, 1e12);
  trillions.insert(trillions.end(), 10, 0.01);
  std::vector<double> tenths(100000, 0.1);
  const Case cases[] = {
      {"empty", {}, "0.00"},
      // Added one by one in binary64, 1e13 + 0.005 - 1e13 leaves 0.0048828125: 0.00.
      {"cancellation", {1e13, 0.005, -1e13}, "0.01"},
      {"cents after trillions", trillions, "10000000000000.10"},
      {"many tenths", tenths, "10000.00"},
      {"half cents in pairs", {0.125, 0.125, -0.125}, "0.13"},
      {"negative total", {-1e12, 0.005, -0.01}, "-1000000000000.01"},
      {"negative half cent", {-0.25, 0.125}, "-0.13"},
  };
  for (const Case& c : cases) {
    ExactSum s;
    for (double a : c.amounts) s.add(a);
    EXPECT_EQ(format_money(s), c.total) << c.name;
  }
  // An infinite amount has no value in cents, so cents() tests false and the text says "inf", even
  // though a finite amount was added first.
  ExactSum special;
  special.add(1);
  special.add(std::numeric_limits<double>::infinity());
  EXPECT_FALSE(special.cents());
  EXPECT_EQ(format_money(special), "inf");
}

// Writes the table to a temporary file and returns the bytes. The reference is not const, because
// writing also empties the table. The checks are EXPECT, as GoogleTest's ASSERT cannot be used in
// a function that returns a value.
std::string written(Table& t) {
  std::FILE* f = std::tmpfile();
  Output out(f);
  EXPECT_TRUE(t.write(out));
  // Must come before the rewind, so that everything written is in the file when it is read.
  EXPECT_TRUE(out.flush());
  std::rewind(f);
  std::string got;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  std::fclose(f);
  return got;
}

// Widths are counted in terminal columns, not bytes: "José" has five bytes and "日本" six, yet both
// take four columns. Money lines up on the decimal point, so "nan" ends where the whole units end,
// three columns before the cents do.
TEST(TableTest, ColumnsAlignByDisplayWidthAndDecimalPoint) {
  Table t({{"employee", Align::text}, {"n", Align::count}, {"amount", Align::money}});
  t.add({"José", "1", "0.01"});
  t.add({"日本", "12", "1000000000000.00"});
  t.add({"E", "123", "nan"});
  EXPECT_EQ(written(t),
            "employee    n            amount\n"
            "José        1              0.01\n"
            "日本       12  1000000000000.00\n"
            "E         123            nan\n");
  // The table is empty again, its widths those of the labels.
  t.add({"x", "1", "2.00"});
  // The amount column is back to the six columns of its label, after the sixteen that the trillion
  // had needed.
  EXPECT_EQ(written(t), "employee  n  amount\nx         1    2.00\n");
}

// Money in the book's way: rounded to the cent first, then its thousands grouped by three
// with the book's separator and its decimal mark.
TEST(MoneyTest, AmountsInTheBooksWay) {
  struct Case {
    const char* name;
    double value;
    const char* point_comma;       // 1,234.56
    const char* comma_point;       // 1.234,56
    const char* point_apostrophe;  // 1'234.56
    const char* comma_space;       // 1 234,56
  };
  // The row 999.995 shows why rounding comes before grouping: it becomes 1000.00 first, and only
  // then is there a fourth digit that calls for a separator.
  const Case cases[] = {
      {"zero", 0, "0.00", "0,00", "0.00", "0,00"},
      {"under a thousand", 999.99, "999.99", "999,99", "999.99", "999,99"},
      {"a thousand", 1000, "1,000.00", "1.000,00", "1'000.00", "1 000,00"},
      {"negative", -1234.5, "-1,234.50", "-1.234,50", "-1'234.50", "-1 234,50"},
      {"negative under a thousand", -12.5, "-12.50", "-12,50", "-12.50", "-12,50"},
      {"millions", 1234567.891, "1,234,567.89", "1.234.567,89", "1'234'567.89", "1 234 567,89"},
      {"the cent carries into a new group", 999.995, "1,000.00", "1.000,00", "1'000.00",
       "1 000,00"},
      {"into a new million", -999999.999, "-1,000,000.00", "-1.000.000,00", "-1'000'000.00",
       "-1 000 000,00"},
      {"a trillion", 1e12, "1,000,000,000,000.00", "1.000.000.000.000,00", "1'000'000'000'000.00",
       "1 000 000 000 000,00"},
      {"nan", std::numeric_limits<double>::quiet_NaN(), "nan", "nan", "nan", "nan"},
  };
  // The first member chooses a comma as the decimal mark, the second is the text put between
  // groups of three.
  const MoneyStyle point_comma{false, ","}, comma_point{true, "."}, point_apostrophe{false, "'"},
      comma_space{true, " "};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shown = format_money(c.value);
    EXPECT_EQ(styled_money(shown, point_comma), c.point_comma);
    EXPECT_EQ(styled_money(shown, comma_point), c.comma_point);
    EXPECT_EQ(styled_money(shown, point_apostrophe), c.point_apostrophe);
    EXPECT_EQ(styled_money(shown, comma_space), c.comma_space);
    // The default style must return the plain text unchanged.
    EXPECT_EQ(styled_money(shown, MoneyStyle{}), shown);
  }
}

// A table in the book's way aligns its money on the book's decimal mark.
TEST(TableTest, MoneyInTheBooksWayAlignsOnItsDecimalMark) {
  // Cells are added in the plain form and the table applies the style itself, so the width comes
  // from the styled text: "1.234.567,89" takes 12 columns, not 10.
  Table t({{"loan", Align::text}, {"amount", Align::money}}, MoneyStyle{true, "."});
  t.add({"L-1", format_money(1234567.891)});
  t.add({"L-2", format_money(-5)});
  t.add({"L-3", "nan"});
  EXPECT_EQ(written(t),
            "loan        amount\n"
            "L-1   1.234.567,89\n"
            "L-2          -5,00\n"
            "L-3         nan\n");  // ends where the marks are
}

// Past a megabyte the rows wait in a temporary file; they come back whole and in order.
TEST(TableTest, ManyRowsComeBackInOrder) {
  Table t({{"loan", Align::text}, {"amount", Align::money}});
  // At 18 bytes a line with its newline, 200000 rows make about 3.6 million bytes, well past the
  // megabyte.
  const int n = 200000;
  for (int i = 0; i < n; ++i) t.add({"L-" + std::to_string(i), format_money(i * 0.01)});
  const std::string got = written(t);
  std::size_t lines = 0, at = 0;
  std::string last;
  while (at < got.size()) {
    const std::size_t end = got.find('\n', at);
    // Has to be fatal: npos + 1 wraps to 0, so the loop would start over from the beginning and
    // never end.
    ASSERT_NE(end, std::string::npos);
    last = got.substr(at, end - at);
    if (lines > 0) {
      // Eight columns for "L-199999", two between and seven for "1999.99" make 17 for each row,
      // early short ones included, so the widths must come from all the rows. The heading is not
      // measured.
      EXPECT_EQ(last.size(), 17u) << last;
    }
    at = end + 1;
    ++lines;
  }
  EXPECT_EQ(lines, n + 1u);
  EXPECT_EQ(last, "L-199999  1999.99");
}

// What f holds so far, its position kept.
std::string held_by(std::FILE* f) {
  // Pushes out what stdio still holds; C also requires a flush or a seek between writing to a
  // stream and reading from it.
  std::fflush(f);
  const long at = std::ftell(f);
  std::rewind(f);
  std::string got;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  // Returns to where writing had stopped and clears the end-of-file state left by the read loop,
  // so the next row follows the last.
  std::fseek(f, at, SEEK_SET);
  return got;
}

struct JsonRow {
  std::string text;
  // An amount that is absent is null in the JSON; a nan is present and goes through real_json
  // instead.
  std::optional<double> amount;
  std::int64_t n = 0;
};

// A listing's JSON is written a row at a time, as each comes, and is the bytes dump_json gives
// of the same array: on its own, or inside a document of the command's own at any depth.
TEST(ListingJson, RowsAreWrittenAsTheyComeAsTheWholeArrayDumps) {
  // The "shown" column is marked in_table, so it must not appear in the JSON; the expected rows
  // built below have no such field.
  const std::vector<ListColumn<JsonRow>> columns = {
      {{"text"}, [](const JsonRow& r) { return Cell(r.text); }},
      {{"shown"}, [](const JsonRow& r) { return Cell(r.text); }, in_table},
      {{"amount", Align::money}, [](const JsonRow& r) { return Cell(r.amount); }},
      {{"n", Align::count}, [](const JsonRow& r) { return Cell(r.n); }},
  };
  struct Case {
    const char* name;
    std::vector<JsonRow> rows;
  };
  const Case cases[] = {
      {"no rows", {}},
      {"one row", {{"L-1", 12.5, 1}}},
      {"texts to escape, no amount, nan",
       {{"Jos\xc3\xa9 \"Pepe\"\n", std::nullopt, -2},
        {"bad \xff byte", std::nan(""), 0},
        {"", 0.1 + 0.2, 3}}},
  };
  // The documents: the array alone, as the value of an object's member, and one deeper.
  struct Place {
    const char* name;
    // Empty for the array alone, which is why it is tested before each call. With whole false it
    // gives the document as known before the rows, with whole true also what follows them.
    std::function<Json(Json rows, bool whole)> doc;  // whole: with the members after the rows
  };
  const Place places[] = {
      {"alone", nullptr},
      {"in an object",
       [](Json rows, bool whole) {
         Json j = {{"period", "2026-01"}, {"rows", std::move(rows)}};
         if (whole) j["unchanged"] = 4;
         return j;
       }},
      {"two deep",
       [](Json rows, bool whole) {
         Json inner = {{"loan", "L-1"}, {"rows", std::move(rows)}};
         if (whole) inner["totals"] = Json::array({1, 2});
         Json j = {{"from", nullptr}, {"loan", std::move(inner)}};
         if (whole) j["end"] = true;
         return j;
       }},
  };
  for (const Case& c : cases) {
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(c.name) + ", " + p.name);
      Json array = Json::array();
      for (const JsonRow& r : c.rows) {
        array.push_back({{"text", r.text},
                         {"amount", r.amount ? real_json(*r.amount) : Json(nullptr)},
                         {"n", r.n}});
      }
      // The expected bytes come from building the entire document in memory and dumping it once,
      // apart from the row-by-row path.
      const std::string want = dump_json(p.doc ? p.doc(array, true) : array, 2) + "\n";
      std::FILE* f = std::tmpfile();
      {
        Output out(f);
        Listing<JsonRow> listing(out, Format::json, columns);
        // Must precede the first row, since the document's opening lines come before it. kRowsHere
        // holds the place where the rows will go.
        if (p.doc) listing.json_inside(p.doc(ListingForm::kRowsHere, false));
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
          listing.add(c.rows[i]);
          out.flush();
          // Looks at the file before the second row is added: a listing that saved its rows until
          // the end would still give the right final bytes, but would fail here.
          if (i == 0) {
            EXPECT_NE(held_by(f).find("\"n\": " + std::to_string(c.rows[0].n)), std::string::npos)
                << "the first row not written as it came";
          }
        }
        listing.finish();
        // Only after finish, which ends the rows. The tail is returned as text, so the caller
        // writes it; it brings in later members such as "unchanged" or "totals".
        if (p.doc) out.write(listing.json_tail(p.doc(ListingForm::kRowsHere, true)));
        EXPECT_TRUE(out.flush());
        EXPECT_EQ(held_by(f), want);
      }
      // Closed outside the block, once the listing and the output that use the file are gone.
      std::fclose(f);
    }
  }
}

}  // namespace
}  // namespace tarvo::app
