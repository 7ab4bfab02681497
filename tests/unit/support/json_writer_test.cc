/*
 * Tests the JSON writers to_json_line, to_json_file and format_float, and checks that what they
 * write reads back through parse_json. Object keys come out sorted by byte value at every depth.
 * Strings get minimal escapes, with ill-formed UTF-8 replaced. Floats keep a fraction or exponent
 * and read back to the same double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/json.h"

namespace vorn {
namespace {

// Byte order puts 'Z' (0x5A) before 'aa' before 'z', and puts the UTF-8 e-acute, whose lead byte
// is 0xC3, last. Objects inside arrays are sorted too.
TEST(JsonWriter, KeysInAscendingByteOrderAtEveryDepth) {
  Json v = {{"b", 1}, {"a", {{"z", true}, {"Z", nullptr}, {"\xC3\xA9", 0}, {"aa", Json::array({{{"y", 1}, {"x", 2}}})}}}};
  EXPECT_EQ(to_json_line(v), "{\"a\":{\"Z\":null,\"aa\":[{\"x\":2,\"y\":1}],\"z\":true,\"\xC3\xA9\":0},\"b\":1}");
  Json attach = {{"targetId", "T1"}, {"flatten", true}};
  EXPECT_EQ(to_json_line(attach), R"({"flatten":true,"targetId":"T1"})");
}

TEST(JsonWriter, StringEscapes) {
  struct Case {
    std::string held;
    std::string written;
  };
  // Among printable ASCII only the quote and backslash are escaped, not '/'. The five named
  // escapes are used where they exist, and other control bytes become lowercase u00XX escapes. DEL
  // and well-formed multi-byte characters are written raw.
  const Case cases[] = {
      {"a\"b\\c/d", R"("a\"b\\c/d")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
      {"\x7F caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"\x7F caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Ill-formed UTF-8: one U+FFFD per maximal ill-formed sequence.
      {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xE2\x82", "\"\xEF\xBF\xBD\""},
      {"\xE2\x82" "A", "\"\xEF\xBF\xBD" "A\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // ED A0 80 gets three replacements because 0xED may not be followed by 0xA0. C0 AF gets two
  // because 0xC0 starts no sequence. The cut-short E2 82 is one maximal sequence and gets one.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.held));
    EXPECT_EQ(to_json_line(Json(c.held)), c.written);
    // Every written form, replacements included, must be accepted by the strict reader.
    auto back = parse_json(c.written);
    ASSERT_TRUE(back.ok()) << back.error().message();
  }
  EXPECT_EQ(to_json_line(Json{{"error", "line one\nline two"}, {"ok", false}}),
            R"({"error":"line one\nline two","ok":false})");
}

TEST(JsonWriter, NumbersAndFloatForm) {
  struct Case {
    double value;
    std::string written;
  };
  // Whole values keep a '.0'. Decimals stay plain from 0.00001 up to 1e15; beyond that an exponent
  // is used, with no '+' and no leading zeros, as in 1e16 and 1e-6.
  const Case cases[] = {
      {200.0, "200.0"},
      {0.1, "0.1"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {1.5, "1.5"},
      {-12.25, "-12.25"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {123456789.125, "123456789.125"},
      {0.001, "0.001"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e300, "1e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(format_float(c.value), c.written);
    EXPECT_EQ(to_json_line(Json(c.value)), c.written);
    auto back = parse_json(c.written);
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back->is_number_float());
    // The sign check matters for -0.0, which compares equal to 0.0.
    EXPECT_EQ(std::signbit(back->get<double>()), std::signbit(c.value));
    EXPECT_EQ(back->get<double>(), c.value);
  }
  // NaN and the infinities have no JSON form, so they are written as null. The 64-bit integer
  // extremes are written exactly.
  EXPECT_EQ(to_json_line(Json(std::nan(""))), "null");
  EXPECT_EQ(to_json_line(Json(-std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(to_json_line(Json(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(to_json_line(Json(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
}

TEST(JsonWriter, IndentedForm) {
  Json v = {{"steps", Json::array({1, Json::object(), Json::array()})}, {"name", "x"}, {"empty", Json::object()}};
  // Uses a two-space indent and ': ' after keys, keeps empty containers on one line, sorts keys
  // and adds no trailing newline.
  EXPECT_EQ(to_json_file(v),
            "{\n"
            "  \"empty\": {},\n"
            "  \"name\": \"x\",\n"
            "  \"steps\": [\n"
            "    1,\n"
            "    {},\n"
            "    []\n"
            "  ]\n"
            "}");
  // A lone scalar is written with no indentation.
  EXPECT_EQ(to_json_file(Json(3)), "3");
}

// Both written forms of a value must parse back equal to it. The value holds extreme integers, an
// embedded NUL, a surrogate pair and a small float.
TEST(JsonWriter, ReadsBackWhatItWrites) {
  const std::string text =
      R"({"a":[1,-2,3.5,"x\u0000y",{"k":null,"t":true,"f":false}],"big":18446744073709551615,)"
      R"("neg":-9223372036854775808,"f":1e-7,"u":"\ud83d\ude00\u00e9"})";
  auto v = parse_json(text);
  ASSERT_TRUE(v.ok());
  auto line = parse_json(to_json_line(*v));
  auto file = parse_json(to_json_file(*v));
  ASSERT_TRUE(line.ok());
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(*line, *v);
  EXPECT_EQ(*file, *v);
}

}  // namespace
}  // namespace vorn
