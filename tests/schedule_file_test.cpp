#include "standin/schedule_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace tarvo::host::standin {
namespace {

struct Read {
  std::string loan;
  std::int32_t seq;
  double capital;
};

std::vector<Read> read_from(ScheduleFile& f, std::string_view loan) {
  std::array<std::uint8_t, cep::kSize> buf{};
  RecordView cep(buf);
  ScheduleFile::clear_buffer(cep);
  cep.set(cep::Prestamo, loan);
  std::vector<Read> out;
  if (f.set(cep) != ScheduleFile::Error::none) return out;
  while (f.next(cep) == ScheduleFile::Error::none) {
    out.push_back(
        {std::string(cep.get(cep::Prestamo)), cep.get(cep::Secuencia), cep.get(cep::Capital)});
  }
  return out;
}

// Entries are held in key order, whatever order they are added in; one loan's entries keep
// the order they were added in, and positioning lands before the loan's first entry.
TEST(ScheduleFileTest, KeyOrderAndPositioning) {
  ScheduleFile f;
  f.add("B", 1, 0);
  f.add("A", 2, 0);
  f.add("B", 3, 0);
  f.add("A ", 4, 0);                // equal to "A", blank-padded
  f.add("PR-0000000000099", 5, 0);  // cut to 12 characters
  f.open();
  const auto from_a = read_from(f, "A");
  ASSERT_EQ(from_a.size(), 5u);
  EXPECT_EQ(from_a[0].capital, 2);
  EXPECT_EQ(from_a[0].seq, 1);
  EXPECT_EQ(from_a[1].capital, 4);
  EXPECT_EQ(from_a[1].seq, 2);
  EXPECT_EQ(from_a[2].capital, 1);
  EXPECT_EQ(from_a[3].capital, 3);
  EXPECT_EQ(from_a[4].loan, "PR-000000000");
  EXPECT_EQ(read_from(f, "B").size(), 3u);
  EXPECT_EQ(read_from(f, "C").size(), 1u);
  EXPECT_EQ(read_from(f, "Z").size(), 0u);
}

TEST(ScheduleFileTest, FailuresAndCounters) {
  ScheduleFile f;
  f.add("A", 1, 0);
  f.add("A", 1, 0);
  std::array<std::uint8_t, cep::kSize> buf{};
  RecordView cep(buf);
  EXPECT_EQ(f.next(cep), ScheduleFile::Error::not_open);

  f.fail_read_from = 1;
  f.open();
  ASSERT_EQ(f.set(cep), ScheduleFile::Error::none);
  EXPECT_EQ(f.next(cep), ScheduleFile::Error::none);
  EXPECT_EQ(f.next(cep), ScheduleFile::Error::injected);
  f.close();

  f.fail_read_from = -1;
  f.fail_open = true;
  f.open();
  EXPECT_EQ(f.next(cep), ScheduleFile::Error::not_open);
  f.close();
  EXPECT_EQ(f.opens(), 2);
  EXPECT_EQ(f.closes(), 2);
}

// The reference the schedule file is checked against: its entries in key order, each with its
// stored text and sequence, searched one by one.
struct Reference {
  struct Ref {
    std::string loan;  // as stored: cut to 12 characters
    std::int32_t seq;
  };
  std::vector<Ref> entries;

  static std::string padded(std::string s) {
    s.resize(16, ' ');
    return s;
  }
  void add(const std::string& loan) {
    const std::string stored = loan.substr(0, 12);
    const auto at =
        std::upper_bound(entries.begin(), entries.end(), padded(stored),
                         [&](const std::string& k, const Ref& r) { return k < padded(r.loan); });
    std::int32_t seq = 1;
    if (at != entries.begin() && padded((at - 1)->loan) == padded(stored)) seq = (at - 1)->seq + 1;
    entries.insert(at, Ref{stored, seq});
  }
  std::size_t lower_bound(const std::string& loan, std::int32_t seq) const {
    const auto key = std::make_tuple(padded(loan.substr(0, 12)), seq);
    return static_cast<std::size_t>(
        std::find_if(entries.begin(), entries.end(),
                     [&](const Ref& r) { return std::make_tuple(padded(r.loan), r.seq) >= key; }) -
        entries.begin());
  }
};

// Positioning lands where a plain lower bound over the entries in key order lands, for every
// buffer: loan keys present, absent, equal only after blank padding, cut at 12 characters or
// sorting below a space, with the low sequence of a cleared buffer or any other. Files large
// enough for the index of first entries are checked, also after entries go in before the end.
TEST(ScheduleFileTest, PositioningMatchesLowerBound) {
  struct Case {
    const char* name;
    int loans;         // distinct keys drawn for the file
    int max_entries;   // each drawn key gets 1 to max_entries entries
    int late_entries;  // entries added at random keys after the first round of positioning
  };
  const Case cases[] = {
      {"small file", 12, 4, 5},
      {"one loan over the index's minimum", 1, 300, 0},
      {"large file", 300, 6, 0},
      {"large file, then entries before the end", 300, 6, 200},
  };

  std::mt19937 rng(20260101);
  const auto draw = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Short keys over a few characters, so that keys collide, share prefixes and pad equal.
  const auto random_loan = [&] {
    static const char kChars[] = {'A', 'B', 'a', '0', ' ', '\x01', '~'};
    std::string s(static_cast<std::size_t>(draw(15)), ' ');
    for (char& ch : s) ch = kChars[draw(sizeof kChars)];
    return s;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScheduleFile f;
    Reference ref;
    std::vector<std::string> drawn;
    for (int i = 0; i < c.loans; ++i) {
      drawn.push_back(random_loan());
      const int n = 1 + draw(c.max_entries);
      for (int e = 0; e < n; ++e) {
        f.add(drawn.back(), 0, 0);
        ref.add(drawn.back());
      }
    }
    f.open();
    const auto check = [&] {
      std::array<std::uint8_t, cep::kSize> buf{};
      RecordView cep(buf);
      for (int q = 0; q < 600; ++q) {
        std::string loan =
            q % 3 == 0 ? random_loan()
                       : drawn[static_cast<std::size_t>(draw(static_cast<int>(drawn.size())))];
        if (q % 5 == 1) loan += "  ";  // the same key, blank-padded
        std::int32_t seq = std::numeric_limits<std::int32_t>::min();
        if (q % 4 == 3) seq = draw(8);
        if (q % 16 == 7) seq = std::numeric_limits<std::int32_t>::max();
        ScheduleFile::clear_buffer(cep);
        cep.set(cep::Prestamo, loan);
        cep.set(cep::Secuencia, seq);
        SCOPED_TRACE("loan \"" + loan + "\" seq " + std::to_string(seq));
        ASSERT_EQ(f.set(cep), ScheduleFile::Error::none);
        const std::size_t want = ref.lower_bound(loan, seq);
        if (want == ref.entries.size()) {
          EXPECT_EQ(f.next(cep), ScheduleFile::Error::end_of_file);
          continue;
        }
        ASSERT_EQ(f.next(cep), ScheduleFile::Error::none);
        EXPECT_EQ(std::string(cep.get(cep::Prestamo)), ref.entries[want].loan);
        EXPECT_EQ(cep.get(cep::Secuencia), ref.entries[want].seq);
      }
    };
    check();
    for (int i = 0; i < c.late_entries; ++i) {
      const std::string loan =
          i % 2 ? random_loan()
                : drawn[static_cast<std::size_t>(draw(static_cast<int>(drawn.size())))];
      f.add(loan, 0, 0);
      ref.add(loan);
    }
    check();
    ASSERT_EQ(f.size(), ref.entries.size());
  }
}

// Where the host says a loan starts, without its count: both ways of handing the loan's
// entries over check it as the seek does (the entry there has the loan's key, the one before
// another) and search where it is wrong, so each hands over the loan's own entries, those a
// seek and its reads find.
TEST(ScheduleFileTest, AStartWithoutACountIsCheckedOnBothWays) {
  struct Case {
    const char* name;
    std::size_t start;  // where the host says PR-1's entries start; PR-1 holds entries 2 to 4
  };
  const Case cases[] = {
      {"the loan's first entry", 2},      {"another loan's first entry", 0},
      {"the entry before the loan's", 1}, {"the middle of the loan's entries", 3},
      {"the next loan's entry", 5},       {"past the end of the file", 9},
  };
  for (const Case& c : cases) {
    ScheduleFile f;
    f.add("PR-0", 1, 0);
    f.add("PR-0", 2, 0);
    f.add("PR-1", 3, 0);
    f.add("PR-1", 4, 0);
    f.add("PR-1", 5, 0);
    f.add("PR-2", 6, 0);
    f.loan_starts_at("PR-1", c.start);

    std::array<std::uint8_t, cep::kSize> buf{};
    RecordView cep(buf);
    f.open();
    ASSERT_EQ(f.seek(cep, "PR-1"), ScheduleFile::Error::none) << c.name;
    std::vector<double> read;
    while (f.next(cep) == ScheduleFile::Error::none && cep.get(cep::Prestamo) == "PR-1") {
      read.push_back(cep.get(cep::Capital));
    }
    EXPECT_EQ(read, (std::vector<double>{3, 4, 5})) << c.name;

    std::uint32_t n = 0;
    const tarvo_cep_entry* packed = f.loan_entries("PR-1", &n);
    std::vector<double> handed;
    for (std::uint32_t i = 0; i < n; ++i) handed.push_back(packed[i].capital);
    EXPECT_EQ(handed, read) << c.name;
  }
}

}  // namespace
}  // namespace tarvo::host::standin
