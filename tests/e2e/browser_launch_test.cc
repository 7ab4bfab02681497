// The launch, the DevTools endpoint wait and the release, run in-process
// against the fake browser for the faults real Chromium will not produce.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser/devtools_endpoint.h"
#include "browser/launch.h"
#include "e2e/support/browser_probe.h"
#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, since the
// stream then yields nothing.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each case gets its own temporary directory, so the throwaway profile it
// creates (and must remove) is the only entry there.
class FakeBrowserLaunch : public ::testing::Test {
 protected:
  // Points TMPDIR at this case's temporary directory, so throwaway profiles are made there, as the
  // check on --user-data-dir in the arguments test shows.
  FakeBrowserLaunch() : tmpdir_("TMPDIR", tmp_.path()) {}

  Result<BrowserProcess> launch(const std::string& mode,
                                const std::optional<fs::path>& profile = std::nullopt) {
    // The mode only has to be in the environment while launch_chrome starts the child, which
    // inherits it.
    ScopedEnv m("VORN_FAKE_BROWSER", mode);
    return launch_chrome(fake_browser(), profile);
  }

  // The wait as the start-up runs it, with a short limit.
  Result<std::string> endpoint(BrowserProcess& b, milliseconds limit = milliseconds(8000)) {
    return run_async(wait_devtools_endpoint_until(b, deadline_after(limit)));
  }

  // Throwaway profiles ("vorn-" and six characters) left in our temp dir.
  int throwaway_dirs_left() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      const std::string name = e.path().filename().string();
      // Eleven characters is "vorn-" plus six; other entries in the directory, such as a record
      // file, are not counted.
      if (name.size() == 11 && name.starts_with("vorn-")) ++n;
    }
    return n;
  }

  // Declared before tmpdir_, so the directory exists before TMPDIR names it and is destroyed only
  // after the ScopedEnv is.
  TempDir tmp_;
  ScopedEnv tmpdir_;
};

TEST_F(FakeBrowserLaunch, EndpointOutcomes) {
  // A leading "+", a CRLF ending and a port of 0 are all accepted; a path other than
  // /devtools/browser/..., or a file holding only its port line, never yields an endpoint; a
  // non-UTF-8 byte fails the read before any port is parsed.
  struct Case {
    std::string mode;
    std::string result;  // the URL, or the error's message
    std::vector<std::string> causes;
  } cases[] = {
      {"write:+9222\\n/devtools/browser/abc\\n", "ws://127.0.0.1:9222/devtools/browser/abc", {}},
      {"write:0\\r\\n/devtools/browser/x\\r\\n", "ws://127.0.0.1:0/devtools/browser/x", {}},
      {"partial:150", "ws://127.0.0.1:4321/devtools/browser/fake-browser", {}},
      {"exit:3", "Chrome exited before starting DevTools (exit status: 3)", {}},
      {"exit:0", "Chrome exited before starting DevTools (exit status: 0)", {}},
      {"signal:9", "Chrome exited before starting DevTools (signal: 9 (SIGKILL))", {}},
      {"signal:15", "Chrome exited before starting DevTools (signal: 15 (SIGTERM))", {}},
      {"write:65536\\n/devtools/browser/x", "invalid Chrome DevTools port", {"port number too large"}},
      {"write: 9222\\n/devtools/browser/x", "invalid Chrome DevTools port", {"invalid digit in port number"}},
      {"write:\\n/devtools/browser/x", "invalid Chrome DevTools port", {"empty port number"}},
      {"write:92\xff\\n/devtools/browser/x", "could not read DevToolsActivePort",
       {"file does not contain valid UTF-8"}},
      {"write:9222\\n/devtools/page/abc\\n", "timed out waiting for Chrome's DevTools endpoint", {}},
      {"write:9222\\n", "timed out waiting for Chrome's DevTools endpoint", {}},
      {"silent", "timed out waiting for Chrome's DevTools endpoint", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto browser = launch(c.mode);
    ASSERT_TRUE(browser.ok()) << browser.error().message();
    const pid_t pid = browser->pid();
    const fs::path dir = browser->profile_dir();
    // Cases that end on their own get room for a loaded machine.
    const bool times_out = c.result.starts_with("timed out");
    // The three timeout cases wait only 400 ms, since the limit itself is what ends them.
    auto url = endpoint(*browser, milliseconds(times_out ? 400 : 8000));
    if (c.result.starts_with("ws://")) {
      ASSERT_TRUE(url.ok()) << url.error().message();
      EXPECT_EQ(*url, c.result);
    } else {
      ASSERT_FALSE(url.ok()) << *url;
      EXPECT_EQ(url.error().message(), c.result);
      EXPECT_EQ(url.error().causes(), c.causes);
    }
    { BrowserProcess released = std::move(*browser); }
    // Reaped (no zombie left), its group gone, its profile removed.
    EXPECT_NE(kill(pid, 0), 0);
    EXPECT_FALSE(group_running(pid));
    EXPECT_FALSE(fs::exists(dir));
  }
  // Checked once after all cases: none of the throwaway profiles, one made per case, is left
  // behind.
  EXPECT_EQ(throwaway_dirs_left(), 0);
}

TEST_F(FakeBrowserLaunch, PersistentProfileExitNamesTheHint) {
  const fs::path profile = tmp_.file("profile");
  {
    // Exit status 21 on a persistent profile gets the hint about another live session appended to
    // the usual message.
    auto browser = launch("exit:21", profile);
    ASSERT_TRUE(browser.ok());
    auto url = endpoint(*browser);
    ASSERT_FALSE(url.ok());
    EXPECT_EQ(url.error().message(),
              "Chrome exited before starting DevTools (exit status: 21); a persistent profile is held by "
              "one live session — close the other one or use another --profile");
  }
  // The persistent profile and its .vorn-profile marker outlive the release at the end of the
  // block above, unlike a throwaway profile.
  EXPECT_TRUE(fs::is_regular_file(profile / ".vorn-profile"));  // kept
}

TEST_F(FakeBrowserLaunch, FirstLookIsImmediateAndPollingIsInjectable) {
  auto browser = launch("write:1\\n/devtools/browser/now");
  ASSERT_TRUE(browser.ok());
  // The fake writes its file at once; with a poll interval far beyond the
  // limit, only a look before the first pause can find it... after it exists.
  ASSERT_TRUE(wait_until([&] { return fs::exists(browser->profile_dir() / "DevToolsActivePort"); },
                         milliseconds(2000)));
  // If the first look came only after a pause, the 300 ms deadline would pass during the 60 s
  // pause and the call would time out.
  auto url = run_async(wait_devtools_endpoint_until(*browser, deadline_after(milliseconds(300)),
                                                    milliseconds(60000)));
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(*url, "ws://127.0.0.1:1/devtools/browser/now");
}

TEST_F(FakeBrowserLaunch, ChildGetsExactArgumentsNullStreamsOwnGroupAndNoInheritedDescriptors) {
  const std::string record = tmp_.file("record.txt");
  ScopedEnv r("VORN_FAKE_BROWSER_RECORD", record);
  // A descriptor without close-on-exec, as Asio leaves its sockets.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  auto browser = launch("write:1\\n/devtools/browser/x");
  close(leaky);
  ASSERT_TRUE(browser.ok());
  ASSERT_TRUE(endpoint(*browser).ok());
  const std::string dir = browser->profile_dir().string();
  const std::string pid = std::to_string(browser->pid());
  std::string want;
  // Expected record: each argument on its own line, then the pid, whether its process group id
  // equals its pid, and /dev/null on each standard stream.
  for (const auto& a : chrome_arguments(dir, geteuid() == 0)) want += a + "\n";
  want += "pid " + pid + "\n";
  want += "pgid-is-pid 1\n";
  want += "fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null\n";
  std::string got = read_all(record);
  // The "started" lines carry a number that want does not predict, so they are removed before the
  // exact comparison.
  got = std::regex_replace(got, std::regex("started [0-9]+\n"), "");
  EXPECT_EQ(got, want);
  // Checked on the raw record: the profile lies directly in TMPDIR, under the "vorn-" prefix.
  EXPECT_THAT(read_all(record), ::testing::HasSubstr("--user-data-dir=" + tmp_.path() + "/vorn-"));
}

TEST_F(FakeBrowserLaunch, LaunchFailureRemovesTheThrowawayProfile) {
  TempDir elsewhere;
  const std::string not_executable = elsewhere.file("browser");
  std::ofstream(not_executable) << "#!/bin/sh\n";
  // Read and write only, so exec of the file fails with Permission denied despite its script
  // header.
  fs::permissions(not_executable, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    std::string exe;
    std::string cause;
  } cases[] = {
      {tmp_.file("no-such-browser"), "No such file or directory"},
      {not_executable, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto browser = launch_chrome(c.exe, std::nullopt);
    ASSERT_FALSE(browser.ok());
    EXPECT_EQ(browser.error().message(), "could not launch " + c.exe);
    EXPECT_EQ(browser.error().causes(), std::vector<std::string>{c.cause});
  }
  // The throwaway profile made before each failed exec has been removed in both cases.
  EXPECT_EQ(throwaway_dirs_left(), 0);
}

TEST_F(FakeBrowserLaunch, ReleaseOutlastsHelpersOfAKilledBrowser) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto browser = launch("helper");
    ASSERT_TRUE(browser.ok());
    ASSERT_TRUE(endpoint(*browser).ok());
    const pid_t pid = browser->pid();
    const fs::path dir = browser->profile_dir();
    // Only the main process dies; its helper goes on writing into the profile.
    kill(pid, SIGKILL);
    // Rounds wait 0, 20 and 40 ms, so the release meets the helper at different points of its
    // writing.
    std::this_thread::sleep_for(milliseconds(20 * round));
    EXPECT_TRUE(group_running(pid));
    { BrowserProcess released = std::move(*browser); }
    // The profile is already gone when the release returns, even though the group may not have
    // ended yet.
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(wait_until([&] { return !group_running(pid); }, milliseconds(1000)));
  }
}

TEST_F(FakeBrowserLaunch, HasExitedStaysTrueAndKeepsTheStatus) {
  auto browser = launch("exit:4");
  ASSERT_TRUE(browser.ok());
  // Polls for up to 2 s; the second call below checks that the answer does not go back to false.
  ASSERT_TRUE(wait_until([&] { return browser->has_exited(); }, milliseconds(2000)));
  EXPECT_TRUE(browser->has_exited());
  auto status = browser->exit_status();
  // exit_status succeeds and holds a value once the process has exited; describe_exit_status turns
  // it into "exit status: 4".
  ASSERT_TRUE(status.ok() && status->has_value());
  EXPECT_EQ(describe_exit_status(**status), "exit status: 4");
}

}  // namespace
}  // namespace vorn::test
