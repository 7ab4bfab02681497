/*
 * Tests the UTF-8 text helpers. truncate_chars and count_chars count Unicode scalar values rather
 * than bytes. trim_white_space, split_white_space and is_white_space use the Unicode White_Space
 * set, which includes no-break, ideographic and other spaces but not zero width space or U+FEFF.
 * Ill-formed bytes are counted and kept in place.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

using Words = std::vector<std::string_view>;

TEST(Text, TruncatesByScalarValues) {
  struct Case {
    std::string text;
    size_t max;
    std::string cut;
  };
  // A multi-byte character is kept or cut whole. In the last case, 'a', the stray 0xFF and the
  // cut-short E2 82 count as one each, so a limit of 3 stops before 'b'.
  const Case cases[] = {
      {"hello", 3, "hel"},
      {"hello", 5, "hello"},
      {"hello", 9, "hello"},
      {"", 4, ""},
      {"abc", 0, ""},
      {"caf\xC3\xA9s", 4, "caf\xC3\xA9"},                // 2-byte character kept whole
      {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},   // 3-byte
      {"\xF0\x9F\x98\x80x", 1, "\xF0\x9F\x98\x80"},      // 4-byte, one scalar value
      {"a\xFF\xE2\x82" "b", 3, "a\xFF\xE2\x82"},         // ill-formed runs count as one each
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " " + std::to_string(c.max));
    EXPECT_EQ(truncate_chars(c.text, c.max), c.cut);
  }
  // 'café' plus a space and an emoji is ten bytes but six scalar values. The second check counts a
  // long ASCII run followed by a two-byte character.
  EXPECT_EQ(count_chars("caf\xC3\xA9 \xF0\x9F\x98\x80"), 6u);
  EXPECT_EQ(count_chars(std::string(2000, 'x') + "\xC3\xA9"), 2001u);
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // Tab, line feed, vertical tab, form feed and carriage return count as white space. A trailing
  // stray 0x80 is not trimmed.
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\xC2\xA0" "a" "\xE3\x80\x80", "a"},          // no-break space, ideographic space
      {"\xE2\x80\xA8" "a" "\xE2\x80\x89\xC2\x85", "a"},  // line separator, thin space, NEL
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},      // zero width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\x80", "a\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.trimmed);
  }
}

TEST(Text, SplitsOnUnicodeWhiteSpace) {
  // Returns views into the input, where runs of mixed white space separate words. Input with no
  // words gives an empty list.
  EXPECT_EQ(split_white_space("  pid  ppid\tcmd --x=1 \n"), (Words{"pid", "ppid", "cmd", "--x=1"}));
  EXPECT_EQ(split_white_space("a\xC2\xA0" "b\xE2\x80\x83" "c"), (Words{"a", "b", "c"}));
  EXPECT_EQ(split_white_space("caf\xC3\xA9 \xF0\x9F\x98\x80"), (Words{"caf\xC3\xA9", "\xF0\x9F\x98\x80"}));
  EXPECT_EQ(split_white_space(" \t "), Words{});
  EXPECT_EQ(split_white_space(""), Words{});
}

TEST(Text, WhiteSpaceProperty) {
  // 0x85 (NEL) is white space while 0x84 is not. U+180E, U+200B, U+2060 and U+FEFF are all
  // excluded.
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF}) {
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace vorn
