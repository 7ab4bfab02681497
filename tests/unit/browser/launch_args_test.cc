/*
 * Pins the exact argument list that chrome_arguments builds for a profile directory, with the
 * second argument adding --no-sandbox just before the final about:blank page.
 */
#include <gtest/gtest.h>

#include "browser/launch.h"

namespace vorn {
namespace {

TEST(ChromeArguments, ExactSwitchesInOrder) {
  std::vector<std::string> want = {
      "--headless",
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-extensions",
      "--user-data-dir=/tmp/vorn-abc123",
      "about:blank",
  };
  EXPECT_EQ(chrome_arguments("/tmp/vorn-abc123", false), want);
  want.insert(want.end() - 1, "--no-sandbox");
  EXPECT_EQ(chrome_arguments("/tmp/vorn-abc123", true), want);
}

}  // namespace
}  // namespace vorn
