/*
 * Checks how find_chrome_binary picks a browser executable: an explicit path is returned as given,
 * otherwise the directories of a PATH-style string are searched in order for a fixed set of names,
 * and failure gives one fixed message with no causes. ScratchDir supplies a throwaway directory
 * tree for each test.
 */
#include "browser/chrome_binary.h"

#include <gtest/gtest.h>

#include "unit/browser/browser_test_util.h"

namespace vorn {
namespace {

using test::ScratchDir;

TEST(FindChromeBinary, ExplicitPathIsTakenUnchecked) {
  // The second argument is a PATH-like value; it is not consulted when an explicit path is given,
  // and the explicit path need not exist.
  auto r = find_chrome_binary(std::string("/no/such/browser"), std::string("/usr/bin"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->string(), "/no/such/browser");
}

TEST(FindChromeBinary, SearchesPathDirectoriesInOrder) {
  ScratchDir tmp;
  tmp.write("a/chromium", "");
  tmp.write("b/google-chrome", "");
  tmp.write("c/chromium-browser", "");
  tmp.write("c/google-chrome-stable", "");
  std::filesystem::create_directories(tmp / "d/chromium");  // a directory is not a browser
  const std::string a = (tmp / "a").string(), b = (tmp / "b").string(),
                    c = (tmp / "c").string(), d = (tmp / "d").string(),
                    none = (tmp / "none").string();
  // Directory c holds two candidate names and yields google-chrome-stable, so the name order
  // inside a directory decides; the last case walks past a missing directory, an empty entry and
  // d, whose chromium is a directory, before reaching c.
  struct Case {
    std::string path_var;
    std::string found;
  } cases[] = {
      // All names are tried in one directory before the next one.
      {a + ":" + b, a + "/chromium"},
      {b + ":" + a, b + "/google-chrome"},
      {c, c + "/google-chrome-stable"},
      {none + "::" + d + ":" + c, c + "/google-chrome-stable"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.path_var);
    auto r = find_chrome_binary(std::nullopt, cs.path_var);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->string(), cs.found);
  }
}

TEST(FindChromeBinary, FollowsSymbolicLinks) {
  ScratchDir tmp;
  auto target = tmp.write("real/browser", "");
  std::filesystem::create_directories(tmp / "bin");
  std::filesystem::create_symlink(target, tmp / "bin/chromium");
  std::filesystem::create_symlink(tmp / "missing", tmp / "bin/google-chrome");  // dangling
  auto r = find_chrome_binary(std::nullopt, (tmp / "bin").string());
  ASSERT_TRUE(r.ok());
  // The result is the link's own path, not its target, and the dangling google-chrome link is not
  // chosen.
  EXPECT_EQ(*r, tmp / "bin/chromium");
}

TEST(FindChromeBinary, NotFound) {
  ScratchDir tmp;
  // An absent PATH value and a directory with no browser in it end in the same error.
  for (const std::optional<std::string>& path_var :
       {std::optional<std::string>(), std::optional<std::string>((tmp / "x").string())}) {
    auto r = find_chrome_binary(std::nullopt, path_var);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "Chrome or Chromium not found; set CHROME_BIN or use --chrome PATH");
    EXPECT_TRUE(r.error().causes().empty());
  }
}

}  // namespace
}  // namespace vorn
