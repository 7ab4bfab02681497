/*
 * Tests read_filter_lists, which reads each named file in the order given and returns the texts
 * unchanged, or fails at the first file it cannot read with a message naming that path and a
 * single cause.
 */
#include "browser/filter_lists.h"

#include <gtest/gtest.h>

#include "unit/browser/browser_test_util.h"

namespace vorn {
namespace {

using test::ScratchDir;

TEST(ReadFilterLists, ReadsEveryFileInOrder) {
  ScratchDir tmp;
  auto a = tmp.write("a.txt", "||ads.example^\n");
  auto b = tmp.write("b.txt", "");
  auto c = tmp.write("c.txt", "@@||ok.example^\n\xc3\xa9\n");
  // The paths are passed out of name order to show that the result follows argument order; an
  // empty file yields an empty string, and no paths yield an empty vector.
  auto r = read_filter_lists({c.string(), a.string(), b.string()});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (std::vector<std::string>{"@@||ok.example^\n\xc3\xa9\n", "||ads.example^\n", ""}));
  auto none = read_filter_lists({});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

TEST(ReadFilterLists, FirstUnreadableFileEndsTheReading) {
  ScratchDir tmp;
  const std::string good = tmp.write("good.txt", "x").string();
  const std::string bad_utf8 = tmp.write("latin1.txt", "caf\xe9\n").string();
  std::filesystem::create_directories(tmp / "dir");
  struct Case {
    std::vector<std::string> paths;
    std::string named;
    std::string cause;
  } cases[] = {
      {{good, "relative/missing.txt", good}, "relative/missing.txt", "No such file or directory"},
      {{bad_utf8}, bad_utf8, "file does not contain valid UTF-8"},
      {{good, (tmp / "dir").string()}, (tmp / "dir").string(), "Is a directory"},
      // Named exactly as written, not resolved.
      {{"./nope//x"}, "./nope//x", "No such file or directory"},
  };
  // The first case fails on its second path even though a readable file follows it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    auto r = read_filter_lists(c.paths);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "could not read filter list " + c.named);
    EXPECT_EQ(r.error().causes(), std::vector<std::string>{c.cause});
  }
}

}  // namespace
}  // namespace vorn
