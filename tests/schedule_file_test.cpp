#include "host/standin/schedule_file.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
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

}  // namespace
}  // namespace tarvo::host::standin
