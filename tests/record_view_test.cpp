#include "host/record_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "host/msp.h"
#include "host/tab_n.h"

namespace tarvo::host {
namespace {

// Encodings at their offsets, byte by byte.
TEST(RecordViewTest, EncodingsAreLittleEndianAtTheirOffsets) {
  std::array<std::uint8_t, msp::kSize> b{};
  RecordView v(b);
  v.set(msp::Per_I, -2);
  const std::uint8_t* per_i = &b[msp::Per_I.offset];
  EXPECT_EQ(per_i[0], 0xFE);
  EXPECT_EQ(per_i[3], 0xFF);
  v.set(msp::Monto, 1.0);  // 0x3FF0000000000000
  const std::uint8_t* monto = &b[msp::Monto.offset];
  EXPECT_EQ(monto[7], 0x3F);
  EXPECT_EQ(monto[6], 0xF0);
  v.set(msp::F_Ult_Int, StoredDate{31, 12, 2025});
  const std::uint8_t* f_ult_int = &b[msp::F_Ult_Int.offset];
  EXPECT_EQ(f_ult_int[0], 31);
  EXPECT_EQ(f_ult_int[1], 12);
  EXPECT_EQ(f_ult_int[2] | (f_ult_int[3] << 8), 2025);
  EXPECT_EQ(v.get(msp::Per_I), -2);
  EXPECT_EQ(v.get(msp::Monto), 1.0);
  EXPECT_EQ(v.get(msp::F_Ult_Int), (StoredDate{31, 12, 2025}));
  v.set(msp::Tasa_Int, std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(v.get(msp::Tasa_Int)));
}

// Writing a field touches its bytes and no other.
TEST(RecordViewTest, WritesStayInsideTheirField) {
  std::array<std::uint8_t, tab_n::kSize> b;
  b.fill(0xAA);
  RecordView v(b);
  v.set(tab_n::Concepto, "C1000");  // cut to 4 characters
  v.set(tab_n::Valor, 2.5);
  EXPECT_EQ(v.get(tab_n::Concepto), "C100");
  auto inside = [](auto f, std::size_t i) { return i >= f.offset && i < f.offset + f.size; };
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (inside(tab_n::Concepto, i) || inside(tab_n::Valor, i)) continue;
    EXPECT_EQ(b[i], 0xAA) << i;
  }
}

TEST(RecordViewTest, TextWithoutNulIsReadWithinItsField) {
  std::array<std::uint8_t, msp::kSize> b;
  b.fill('x');
  RecordView v(b);
  EXPECT_EQ(v.get(msp::Tp_Int), "xx");
  EXPECT_EQ(v.get(msp::Prestamo).size(), 21u);
  v.set(msp::Prestamo, "PR-000123456789012345678");  // 24 characters into 21 bytes
  EXPECT_EQ(v.get(msp::Prestamo), "PR-00012345678901234");
  EXPECT_EQ(b[msp::Prestamo.offset + msp::Prestamo.size], 'x');  // the byte after the field
}

// A text is read up to the first NUL inside its field, or as the whole field, whatever bytes
// lie around it: for every field size up to three words, at every offset within a word, with
// the NUL at every place or nowhere, and bytes next to it that look like a NUL to a careless
// word-at-a-time search (0x01, 0x80, 0xFF).
TEST(RecordViewTest, TextEndsAtTheFirstNulInsideItsField) {
  struct Case {
    const char* name;
    std::uint8_t fill;   // every byte of the buffer outside the NUL
    std::uint8_t after;  // the byte right after the NUL, when it lies in the field
  };
  const Case cases[] = {
      {"letters", 'x', 'x'},           {"0x01 after the NUL", 'x', 0x01},
      {"high bytes", 0x80, 0x80},      {"0xFF with 0x01 after the NUL", 0xFF, 0x01},
      {"0x01 everywhere", 0x01, 0x01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (std::size_t size = 1; size <= 24; ++size) {
      for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t nul = 0; nul <= size + 1; ++nul) {  // size: right after the field
          std::array<std::uint8_t, 40> b;
          b.fill(c.fill);
          if (nul < b.size()) b[offset + nul] = 0;
          if (nul + 1 < size) b[offset + nul + 1] = c.after;
          const ConstRecordView v(b);
          const std::size_t want = nul < size ? nul : size;
          const std::string_view got = v.get(TextField{offset, size});
          EXPECT_EQ(got.size(), want) << "size " << size << " offset " << offset << " nul " << nul;
          EXPECT_EQ(static_cast<const void*>(got.data()),
                    static_cast<const void*>(b.data() + offset));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvo::host
