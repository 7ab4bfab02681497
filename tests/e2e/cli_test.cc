/*
 * Runs the vorn binary on command lines that end before any browser work: version and help print
 * to standard output with status 0, while refused lines, including an empty one, end with status 2
 * and only a message on standard error.
 */
#include <gtest/gtest.h>

#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

TEST(VornCli, VersionPrintsNameAndVersion) {
  auto r = run_vorn({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "vorn 0.1.0\n");
  EXPECT_EQ(r.err, "");
}

TEST(VornCli, HelpGoesToStandardOutput) {
  auto r = run_vorn({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("--agent-socket PATH"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
}

TEST(VornCli, RefusalsEndWithStatus2) {
  const std::vector<std::vector<std::string>> refused = {{}, {"--agent-eval"}, {"--agent-socket", "s", "--nope"}};
  for (const auto& args : refused) {
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = run_vorn(args, {{"CHROME_BIN", std::nullopt}, {"VORN_PROFILE", std::nullopt}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
  }
}

}  // namespace
}  // namespace vorn::test
