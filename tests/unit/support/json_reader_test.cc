/*
 * Tests the JSON readers parse_json and parse_json_lenient against exact error messages and
 * decoded values. Each error names a kind, a line and a column. Lines count line feeds, and the
 * column counts bytes read on the current line, so it is 0 right after a line feed. The cases
 * cover the nesting limit, repeated keys, which numeric kind a number becomes, and escape and
 * UTF-8 decoding. They also cover the lenient reader's one difference: it turns unpaired surrogate
 * escapes into U+FFFD. A CDP-like message is checked against the library's own Json::parse.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/json.h"

namespace vorn {
namespace {

// Gives the error message, or '(parsed)' for text that parses, so an unexpected success still
// shows up in a failed comparison.
std::string fault_of(std::string_view text) {
  auto r = parse_json(text);
  return r.ok() ? "(parsed)" : r.error().message();
}

TEST(JsonReader, SyntaxFaultsWithPositions) {
  struct Case {
    std::string text;
    std::string message;
  };
  // For end-of-input errors the column is the count of bytes read: '[1,' is three bytes and ends
  // at column 3. For other errors the column is the position of the offending byte, such as the
  // '2' in '[1 2]' at column 4. A leading byte order mark is not skipped, and a number that
  // overflows a double is an error rather than infinity.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\n", "EOF while parsing a value at line 2 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1 ", "EOF while parsing a list at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\ud800", "EOF while parsing a string at line 1 column 7"},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tx", "expected ident at line 1 column 2"},
      {"falsy", "expected ident at line 1 column 5"},
      {"]", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{\"a\":}", "expected value at line 1 column 6"},
      {"NaN", "expected value at line 1 column 1"},
      {"+1", "expected value at line 1 column 1"},
      {"'a'", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\U0041\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x4\"", "invalid escape at line 1 column 7"},
      {"01", "invalid number at line 1 column 2"},
      {"-01", "invalid number at line 1 column 3"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"[-1.5e400]", "number out of range at line 1 column 9"},
      {"1e99999999999999", "number out of range at line 1 column 12"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"{\"k\xC3\":1}", "invalid unicode code point at line 1 column 5"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\t\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2}", "key must be a string at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"1 x", "trailing characters at line 1 column 3"},
      {"1a", "trailing characters at line 1 column 2"},
      {std::string("{}\n\0", 4), "trailing characters at line 2 column 1"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\\ud800\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
      // Lines are counted by line feeds; columns restart after each.
      {"[1,\n2,\n]", "trailing comma at line 3 column 1"},
      {"{\n  \"a\" 1}", "expected `:` at line 2 column 7"},
      {"{\"op\":\"state\"}\r\n{", "trailing characters at line 2 column 1"},
  };
  // PrintToString escapes control and non-ASCII bytes so the trace stays readable.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(fault_of(c.text), c.message);
  }
}

TEST(JsonReader, StringFaultsDoNotDependOnTheFastScanAlignment) {
  // The same faults behind runs of plain bytes of every length up to 17.
  for (size_t pad = 0; pad <= 17; ++pad) {
    const std::string p(pad, 'x');
    // col shifts each expected column right by the padding length. With pad 3, the control byte
    // after the opening quote and 'xxx' sits at column 2 plus 3, so column 5.
    const auto col = [&](size_t c) { return " at line 1 column " + std::to_string(c + pad); };
    SCOPED_TRACE(pad);
    EXPECT_EQ(fault_of("\"" + p + "\x1f\""),
              "control character (\\u0000-\\u001F) found while parsing a string" + col(2));
    EXPECT_EQ(fault_of("\"" + p), "EOF while parsing a string" + col(1));
    EXPECT_EQ(fault_of("\"" + p + "\xC3\x28\""), "invalid unicode code point" + col(4));
    EXPECT_EQ(fault_of("\"" + p + "\\q\""), "invalid escape" + col(3));
    // A valid string after the padding, holding an escaped quote and a two-byte character, must
    // still decode exactly.
    auto ok = parse_json("\"" + p + "\\\"\xC3\xA9\"");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, p + "\"\xC3\xA9");
  }
}

TEST(JsonReader, NestingLimitIs128) {
  // nested wraps a 0 in depth arrays, or in depth objects that each open with the five bytes of a
  // brace, the quoted key k and a colon.
  const auto nested = [](int depth, char open, char close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open == '{' ? "{\"k\":" : std::string(1, open);
    s += "0";
    s += std::string(depth, close);
    return s;
  };
  EXPECT_TRUE(parse_json(nested(128, '[', ']')).ok());
  EXPECT_TRUE(parse_json(nested(128, '{', '}')).ok());
  // The 129th opener is refused where it stands. For arrays that is column 129; for objects it is
  // 128 times 5 plus 1, so column 641.
  EXPECT_EQ(fault_of(nested(129, '[', ']')), "recursion limit exceeded at line 1 column 129");
  EXPECT_EQ(fault_of(nested(129, '{', '}')), "recursion limit exceeded at line 1 column 641");
  // A run of 100000 brackets fails at the same column, before the reader ever reaches the end of
  // the input.
  EXPECT_EQ(fault_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
  // Mixed nesting counts arrays and objects alike; the limit applies to the
  // depth, not to the number of containers.
  std::string wide = "[";
  // Each item is an array 127 deep inside the outer array, so 128 deep in all, repeated twenty
  // times.
  for (int i = 0; i < 20; ++i) wide += nested(127, '[', ']') + ",";
  wide += "0]";
  EXPECT_TRUE(parse_json(wide).ok());
}

// The later value replaces the earlier one whole: the two objects under 'a' are not merged.
TEST(JsonReader, RepeatedKeyKeepsTheLastValue) {
  auto v = parse_json(R"({"op":"click","op":"state","a":{"x":1},"a":{"y":2}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, Json::parse(R"({"op":"state","a":{"y":2}})"));
}

TEST(JsonReader, NumberKinds) {
  struct Case {
    std::string text;
    Json::value_t kind;
    std::string written;
  };
  // Non-negative integers become unsigned and negative ones signed, with -0 stored as the integer
  // 0. Integers beyond the 64-bit ranges fall back to float, as does anything with a fraction or
  // exponent. Floats are written with a fraction or exponent. An exponent that is too small gives
  // a signed zero, and a zero mantissa with a huge exponent gives 0.0 rather than an out-of-range
  // error.
  const Case cases[] = {
      {"0", Json::value_t::number_unsigned, "0"},
      {"-0", Json::value_t::number_integer, "0"},
      {"18446744073709551615", Json::value_t::number_unsigned, "18446744073709551615"},
      {"9223372036854775807", Json::value_t::number_unsigned, "9223372036854775807"},
      {"-9223372036854775808", Json::value_t::number_integer, "-9223372036854775808"},
      {"-1", Json::value_t::number_integer, "-1"},
      {"18446744073709551616", Json::value_t::number_float, "1.8446744073709552e19"},
      {"-9223372036854775809", Json::value_t::number_float, "-9.223372036854776e18"},
      {"5.0", Json::value_t::number_float, "5.0"},
      {"1e2", Json::value_t::number_float, "100.0"},
      {"1E+2", Json::value_t::number_float, "100.0"},
      {"-0.0", Json::value_t::number_float, "-0.0"},
      {"0.1", Json::value_t::number_float, "0.1"},
      {"1e-400", Json::value_t::number_float, "0.0"},
      {"-1e-99999999999999", Json::value_t::number_float, "-0.0"},
      {"0e99999999999999", Json::value_t::number_float, "0.0"},
      {"4.9e-324", Json::value_t::number_float, "5e-324"},
      {"1.7976931348623157e308", Json::value_t::number_float, "1.7976931348623157e308"},
      {"123456789012345678901234567890", Json::value_t::number_float, "1.2345678901234568e29"},
      {"0.30000000000000004", Json::value_t::number_float, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(v->type(), c.kind);
    EXPECT_EQ(to_json_line(*v), c.written);
  }
  // The two extremes read back as exact 64-bit values.
  EXPECT_EQ(parse_json("-9223372036854775808")->get<int64_t>(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(parse_json("18446744073709551615")->get<uint64_t>(), std::numeric_limits<uint64_t>::max());
}

TEST(JsonReader, StringsAndEscapes) {
  struct Case {
    std::string text;
    std::string value;
  };
  // Escapes decode to UTF-8. A surrogate pair becomes one four-byte character, the escape for
  // U+0000 stays an embedded NUL, and raw well-formed UTF-8 and DEL pass through unchanged.
  const Case cases[] = {
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"\xF0\x9F\x98\x80 caf\xC3\xA9\x7F\"", "\xF0\x9F\x98\x80 caf\xC3\xA9\x7F"},
      {"\"\xEF\xBF\xBF\"", "\xEF\xBF\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(*v, c.value);
  }
}

TEST(JsonReader, IllFormedUtf8IsRefused) {
  const char* cases[] = {
      "\"\x80\"",              // lone continuation byte
      "\"\xC0\xAF\"",          // overlong
      "\"\xE0\x80\xAF\"",      // overlong
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
      "\"\xF5\x80\x80\x80\"",
      "\"\xE2\x82\"",  // cut short
      "\"\xFE\"",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    // Each case is reported at a column equal to the text's byte length. The lenient reader
    // refuses it in the same way, since its leniency covers only surrogate escapes.
    const std::string expected =
        "invalid unicode code point at line 1 column " + std::to_string(std::string(text).size());
    EXPECT_EQ(fault_of(text), expected);
    EXPECT_EQ(parse_json_lenient(text).error().message(), expected);
  }
}

TEST(JsonReader, LenientReaderReplacesUnpairedSurrogates) {
  struct Case {
    std::string text;
    std::string value;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  // U+FFFD is the bytes EF BF BD. A high surrogate followed by anything other than a low-surrogate
  // escape, or a low surrogate standing first, becomes one replacement. Decoding then continues
  // with what follows, so a valid pair after it still decodes.
  const Case cases[] = {
      {R"("\ud800")", fffd},
      {R"("a\udc00b")", "a" + fffd + "b"},
      {R"("\ud800x")", fffd + "x"},
      {R"("\ud800\n")", fffd + "\n"},
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {R"("\udc00\ud800")", fffd + fffd},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_json_lenient(c.text);
    ASSERT_TRUE(v.ok()) << v.error().message();
    EXPECT_EQ(*v, c.value);
  }
  // Each case that needed a replacement is an error for the strict reader.
  for (const auto& c : cases) {
    if (c.value.find(fffd) != std::string::npos) {
      EXPECT_FALSE(parse_json(c.text).ok()) << c.text;
    }
  }
  // Every other fault is still a fault.
  EXPECT_EQ(parse_json_lenient(R"("\ud800\q")").error().message(),
            "invalid escape at line 1 column 9");
  EXPECT_EQ(parse_json_lenient("[1,]").error().message(), "trailing comma at line 1 column 4");
}

TEST(JsonReader, ReadsACdpLikeMessage) {
  // White space before and after the value, including carriage return and tab, is allowed.
  const std::string text =
      " {\"id\":1,\"result\":{\"nodes\":[{\"nodeId\":\"1\",\"ignored\":false,"
      "\"role\":{\"type\":\"role\",\"value\":\"RootWebArea\"},\"childIds\":[\"2\",\"3\"],"
      "\"backendDOMNodeId\":7,\"box\":[0.5,-2,1e3],\"x\":null}]},"
      "\"sessionId\":\"AB12\"}\r\n\t ";
  auto ours = parse_json(text);
  ASSERT_TRUE(ours.ok()) << ours.error().message();
  // The result must equal what the library's own parser builds from the same text.
  EXPECT_EQ(*ours, Json::parse(text));
}

}  // namespace
}  // namespace vorn
