// The agent socket is bound before the browser is looked for, and released
// whenever the run ends.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

std::string fake_browser() { return std::string(VORN_TEST_TOOLS) + "/fake_browser"; }

// A bad socket path ends the run with its message before any browser starts:
// the fake browser would record its start.
TEST(AgentSocketStart, BadPathFailsBeforeAnyBrowserStarts) {
  TempDir dir;
  std::string loose = dir.file("loose");
  ASSERT_EQ(::mkdir(loose.c_str(), 0750), 0);
  ASSERT_EQ(::chmod(loose.c_str(), 0750), 0);
  std::string taken = dir.file("taken");
  std::ofstream(taken) << "x";
  std::string record = dir.file("browser-started");

  struct Case {
    std::string path;
    std::string err;
  } cases[] = {
      {"/", "Error: missing agent socket directory\n"},
      {loose + "/a.sock", "Error: agent socket needs an absolute path in a private directory (chmod 700)\n"},
      {taken, "Error: could not bind agent socket " + taken + "\n\nCaused by:\n    Address already in use\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = run_vorn({"--agent-socket", c.path},
                      {{"CHROME_BIN", fake_browser()}, {"VORN_FAKE_BROWSER", "silent"},
                       {"VORN_FAKE_BROWSER_RECORD", record}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(fs::exists(record));
  }
}

// Whether the browser is not found or cannot be started, the socket file
// bound before is gone when vorn has ended.
TEST(AgentSocketStart, SocketFileGoneWhenNoBrowserRuns) {
  TempDir dir;
  std::string socket = dir.file("agent.sock");
  std::string empty_bin = dir.file("bin");
  fs::create_directory(empty_bin);

  auto not_found = run_vorn({"--agent-socket", socket}, {{"CHROME_BIN", std::nullopt}, {"PATH", empty_bin}});
  EXPECT_EQ(not_found.status, 1);
  EXPECT_EQ(not_found.err, "Error: Chrome or Chromium not found; set CHROME_BIN or use --chrome PATH\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));

  auto missing = run_vorn({"--agent-socket", socket, "--chrome", dir.file("no-such-browser")},
                          {{"CHROME_BIN", std::nullopt}});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Error: "), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

}  // namespace
}  // namespace vorn::test
