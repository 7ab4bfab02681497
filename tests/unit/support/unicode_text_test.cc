/*
 * Checks three text helpers, collapse_white_space, to_lower_full and lowered_contains, against
 * tables of inputs and expected outputs. Each loop sets SCOPED_TRACE to the input so a failure
 * names its case.
 */
#include "support/unicode_text.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Each run of white space becomes one ASCII space and leading and trailing runs disappear, so
// input made only of white space yields the empty string. All other characters, multibyte ones
// included, are required to pass through unchanged.
TEST(CollapseWhiteSpace, JoinsPiecesWithOneSpace) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"  a  b\n\nc ", "a b c"},
      {"a\u00a0\u0085b\u1680c\u2000\u200ad\u2028\u2029e\u202f\u205f\u3000f", "a b c d e f"},
      {"zero\u200bwidth", "zero\u200bwidth"},  // not White_Space
      {"\u00e9t\u00e9 \u4e2d\u6587", "\u00e9t\u00e9 \u4e2d\u6587"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(collapse_white_space(in), out);
  }
}

TEST(ToLowerFull, MapsEveryScript) {
  const std::pair<const char*, const char*> cases[] = {
      {"Hello WORLD 123", "hello world 123"},
      {"\u00c4\u00d6\u00dc\u00df", "\u00e4\u00f6\u00fc\u00df"},
      {"\u0130stanbul", "i\u0307stanbul"},
      {"\u0391\u03a3\u03a9", "\u03b1\u03c3\u03c9"},
      {"\u0416\u0401", "\u0436\u0451"},
      {"\u0100\u0102\u0179", "\u0101\u0103\u017a"},  // alternating pairs
      {"\u1e9e\u2126\u212a", "\u00df\u03c9k"},          // capital sharp s, ohm, kelvin
      {"\u24b6\uff21", "\u24d0\uff41"},                // circled and fullwidth letters
      {"\U00010400\U0001e900", "\U00010428\U0001e922"},  // Deseret, Adlam
      {"\u4e2d\u00e9", "\u4e2d\u00e9"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(to_lower_full(in), out);
  }
}

// Only the text side is lowercased, so the needle must already be lowercase and SAVE does not
// match Save. An empty needle is found in any text, empty text included.
TEST(LoweredContains, AgreesWithLowercasingFirst) {
  struct Case {
    const char* text;
    const char* lowercased;
    bool found;
  };
  const Case cases[] = {
      {"Save Draft", "save d", true}, {"Save Draft", "draft", true},  {"Save", "saved", false},
      {"Save", "", true},             {"", "", true},                 {"SAVE", "Save", false},
      {"\u00c4rger", "\u00e4r", true}, {"GR\u00dcN", "gr\u00fcn", true}, {"\u0130", "i", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lowered_contains(c.text, c.lowercased), c.found);
  }
}

}  // namespace
}  // namespace vorn
