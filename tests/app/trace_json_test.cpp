#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "app/replay/trace_json.h"
#include "app/show/output.h"

namespace tarvo::app {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The same bits, so that -0.0 is not 0.0; any NaN is NaN (JSON keeps no sign of one).
bool same_bits(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// The trace a run stores is written without the JSON library's object; it must read back as
// the very trace, and say what trace_json says.
TEST(TraceJsonTest, TextWrittenDirectlyReadsBackAsTheTrace) {
  struct Case {
    const char* name;
    double real;         // in every real field, its negation in Saldo
    std::int32_t whole;  // in every whole field
    const char* text;    // in TpCalcInt
  };
  const Case cases[] = {
      {"a charged loan's figures", 1586.0, 30, "D"},
      {"a real with many digits", 0.021917808219178082, 1, "N"},
      {"zero and minus zero", 0.0, 0, ""},
      {"a whole real past 2^53", 9007199254740993.0, 2147483647, "D"},
      {"a huge real", 1.7976931348623157e308, -2147483647 - 1, "D"},
      {"the least subnormal", 4.9406564584124654e-324, -1, "D"},
      {"a small real", 1e-7, 7, "D"},
      {"not a number", kNaN, 3, "D"},
      {"infinite", kInf, 12, "D"},
      {"a quote and a backslash", 2.5, 4, "\"\\"},
      {"a control character", 2.5, 4, "\t"},
      {"bytes that are not UTF-8", 2.5, 4, "\xff\xfe"},
      {"UTF-8", 2.5, 4, "\xc3\xb1"},
  };
  for (const Case& c : cases) {
    tarvo_trace t{};
#define SET_WHOLE_(c_name, Name) t.c_name = c.whole;
#define SET_REAL_(c_name, Name) t.c_name = c.real;
#define SET_TEXT_(c_name, Name, chars, initial) \
  std::memcpy(t.c_name, initial, std::strlen(initial));
    TARVO_TRACE_WORK(SET_WHOLE_, SET_REAL_, SET_TEXT_)
    TARVO_TRACE_LOCALS(SET_WHOLE_, SET_REAL_, SET_TEXT_)
#undef SET_WHOLE_
#undef SET_REAL_
#undef SET_TEXT_
    t.saldo = -c.real;
    std::memcpy(t.tp_calc_int, c.text, std::strlen(c.text));

    const std::string text = trace_json_text(t);
    const Json j = Json::parse(text, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << c.name << ": " << text;
    // What the book held when the trace went through the JSON library's object.
    EXPECT_TRUE(j == Json::parse(dump_json(trace_json(t), -1))) << c.name << ": " << text;
    const std::optional<tarvo_trace> back = trace_from_json(j);
    ASSERT_TRUE(back) << c.name << ": " << text;
#define SAME_WHOLE_(c_name, Name) EXPECT_EQ(back->c_name, t.c_name) << c.name << " " #Name;
#define SAME_REAL_(c_name, Name) \
  EXPECT_TRUE(same_bits(back->c_name, t.c_name)) << c.name << " " #Name << ": " << text;
#define SAME_TEXT_(c_name, Name, chars, initial)            \
  EXPECT_EQ(dump_json(Json(std::string(back->c_name)), -1), \
            dump_json(Json(std::string(t.c_name)), -1))     \
      << c.name << " " #Name;
    TARVO_TRACE_WORK(SAME_WHOLE_, SAME_REAL_, SAME_TEXT_)
    TARVO_TRACE_LOCALS(SAME_WHOLE_, SAME_REAL_, SAME_TEXT_)
#undef SAME_WHOLE_
#undef SAME_REAL_
#undef SAME_TEXT_
    // Numbers the JSON library writes the same way come out byte for byte as it writes them.
    if (c.real == 1586.0 || c.real == 0.021917808219178082 || c.real == 0.0) {
      EXPECT_EQ(text, dump_json(trace_json(t), -1)) << c.name;
    }
  }
}

}  // namespace
}  // namespace tarvo::app
