/*
 * Tests the text that format_error_report produces, and the Result and Status types. A report
 * starts with 'Error: ' and the message. Causes follow after a blank line and 'Caused by:',
 * indented four spaces, and they are numbered from 0 only when there is more than one. A
 * multi-line cause puts each of its lines on its own indented line.
 */
#include "support/error.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(ErrorReport, Layouts) {
  struct Case {
    Error error;
    std::string expected;
  };
  Case cases[] = {
      {Error("Chrome disconnected"), "Error: Chrome disconnected\n"},
      {Error("could not read filter list a.txt").caused_by("No such file or directory"),
       "Error: could not read filter list a.txt\n\nCaused by:\n    No such file or directory\n"},
      {Error("top").caused_by(Error("mid").caused_by("root")),
       "Error: top\n\nCaused by:\n    0: mid\n    1: root\n"},
      {Error("top").caused_by("two\nlines"), "Error: top\n\nCaused by:\n    two\n    lines\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(format_error_report(c.error), c.expected);
  }
}

TEST(ResultType, HoldsValueOrError) {
  Result<int> good = 3;
  Result<int> bad = Error("nope");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(*good, 3);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "nope");
  // A default-constructed Status counts as success.
  Status s;
  EXPECT_TRUE(s.ok());
  Status f = Error("x");
  EXPECT_EQ(f.error().message(), "x");
}

}  // namespace
}  // namespace vorn
