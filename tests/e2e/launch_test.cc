// Start-up from the command line to a launched browser, end to end: vorn's
// standard error and exit status, and what each failure leaves behind.
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/support/browser_probe.h"
#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using Env = std::map<std::string, std::optional<std::string>>;

// Runs vorn with the fake browser in a private TMPDIR, so that any throwaway
// profile it leaves behind shows up there.
class VornLaunch : public ::testing::Test {
 protected:
  // Appends the agent socket after the test's own arguments, so each run puts its socket in sock_,
  // a directory apart from tmp_, where the profiles are counted.
  std::vector<std::string> args(std::vector<std::string> extra) const {
    extra.insert(extra.end(), {"--agent-socket", socket_path()});
    return extra;
  }
  // TMPDIR points at tmp_ so that any throwaway profile lands where throwaway_dirs_left counts it.
  // VORN_FAKE_BROWSER picks the fake browser's behaviour, and the record path is the file whose
  // existence browser_started checks.
  Env env(const std::string& mode) const {
    return {{"TMPDIR", tmp_.path()}, {"VORN_FAKE_BROWSER", mode}, {"VORN_FAKE_BROWSER_RECORD", record_path()}};
  }
  // Entries in `more` replace those of the same key from env(mode), such as PATH, CHROME_BIN or
  // VORN_PROFILE for one test. Each run is given at most 20 s.
  VornRun run(const std::string& mode, std::vector<std::string> extra, Env more = {}) const {
    Env e = env(mode);
    for (auto& [k, v] : more) e[k] = v;
    return run_vorn(args(std::move(extra)), e, milliseconds(20000));
  }

  std::string socket_path() const { return sock_.file("agent.sock"); }
  std::string record_path() const { return tmp_.file("record.txt"); }
  // This goes by the record file alone, so a test that runs vorn more than once must remove the
  // file between runs.
  bool browser_started() const { return fs::exists(record_path()); }
  // A "<key> <number>" line the fake browser recorded, or -1.
  long long recorded(const std::string& key) const {
    // With no record file the loop reads nothing and the result is -1. Otherwise the first line
    // that matches wins, so "pid 4242" with the key "pid" gives 4242.
    std::ifstream in(record_path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with(key + " ")) return std::stoll(line.substr(key.size() + 1));
    }
    return -1;
  }
  // This is -1 until the fake browser has recorded its pid, which is why the wait in
  // KilledVornTakesItsBrowserAlong checks for a value above 0.
  pid_t browser_pid() const { return static_cast<pid_t>(recorded("pid")); }
  int throwaway_dirs_left() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp_.path())) {
      const std::string name = e.path().filename().string();
      // Counts entries named "vorn-" plus six more characters, 11 in all, so record.txt, profile
      // and the other test files never match.
      if (name.size() == 11 && name.starts_with("vorn-")) ++n;
    }
    return n;
  }
  // The browser ran, is gone with its whole group, and left no profile.
  void expect_browser_released() const {
    // An ASSERT here returns only from this helper, so the pid checks are skipped when the browser
    // never ran.
    ASSERT_TRUE(browser_started());
    const pid_t pid = browser_pid();
    EXPECT_FALSE(process_running(pid));
    EXPECT_FALSE(group_running(pid));
    EXPECT_EQ(throwaway_dirs_left(), 0);
    EXPECT_FALSE(fs::exists(socket_path()));
  }

  TempDir tmp_;
  TempDir sock_;
};

TEST_F(VornLaunch, BadStartUrlFailsBeforeFiltersAndBrowser) {
  // The browser mode would succeed and the filter file is missing, so the URL error alone shows
  // that the start URL is checked before the filters are read and before the launch.
  auto r = run("write:1\\n/devtools/browser/x", {"exa mple.com", "--filters", tmp_.file("missing"),
                                                  "--chrome", fake_browser()});
  EXPECT_EQ(r.err, "Error: Enter a website URL without spaces\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(browser_started());
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(VornLaunch, UnreadableSecondFilterListIsNamedAndNothingFollows) {
  const std::string first = tmp_.file("first.txt"), second = tmp_.file("second.txt");
  std::ofstream(first) << "||ads.example^\n";
  // The first list is readable, and the second and third are both missing; only the second is
  // named, so reading stops at the first failure.
  auto r = run("write:1\\n/devtools/browser/x",
               {"--filters", first, "--filters", second, "--filters", tmp_.file("third.txt"), "--chrome",
                fake_browser()});
  EXPECT_EQ(r.err, "Error: could not read filter list " + second +
                       "\n\nCaused by:\n    No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(browser_started());
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(VornLaunch, NoBrowserFound) {
  TempDir empty;
  // An empty directory as PATH, with CHROME_BIN unset, leaves the lookup nothing to find.
  auto r = run("silent", {}, {{"PATH", empty.path()}, {"CHROME_BIN", std::nullopt}});
  EXPECT_EQ(r.err, "Error: Chrome or Chromium not found; set CHROME_BIN or use --chrome PATH\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(socket_path()));
}

TEST_F(VornLaunch, BrowserThatCannotStart) {
  const std::string missing = tmp_.file("no-browser");
  auto r = run("silent", {"--chrome", missing});
  EXPECT_EQ(r.err, "Error: could not launch " + missing + "\n\nCaused by:\n    No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  // The launch itself failed, yet any throwaway profile made for it must be gone.
  EXPECT_EQ(throwaway_dirs_left(), 0);
}

TEST_F(VornLaunch, EndpointFailuresReleaseTheBrowser) {
  struct Case {
    std::string mode;
    std::string err;
  } cases[] = {
      {"exit:3", "Error: Chrome exited before starting DevTools (exit status: 3)\n"},
      {"signal:9", "Error: Chrome exited before starting DevTools (signal: 9 (SIGKILL))\n"},
      {"write:65536\\n/devtools/browser/x",
       "Error: invalid Chrome DevTools port\n\nCaused by:\n    port number too large\n"},
      {"write:x\\n/devtools/page/1", "Error: invalid Chrome DevTools port\n\nCaused by:\n    invalid digit in port number\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Removing the record file lets browser_started and browser_pid reflect only this case's run.
    fs::remove(record_path());
    auto r = run(c.mode, {"--chrome", fake_browser()});
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 1);
    expect_browser_released();
  }
}

TEST_F(VornLaunch, BrowserFromChromeBinIsReleasedAfterItsEndpointWasFound) {
  // The endpoint is found, yet the run still fails; this checks only that a browser found through
  // CHROME_BIN is released the same way.
  auto r = run("write:1\\n/devtools/browser/x", {}, {{"CHROME_BIN", fake_browser()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
  expect_browser_released();
}

TEST_F(VornLaunch, PersistentProfileExitCarriesTheHintAndIsKept) {
  const std::string profile = tmp_.file("profile");
  auto r = run("exit:1", {"--chrome", fake_browser()}, {{"VORN_PROFILE", profile}});
  EXPECT_EQ(r.err,
            "Error: Chrome exited before starting DevTools (exit status: 1); a persistent profile is held by "
            "one live session — close the other one or use another --profile\n");
  EXPECT_EQ(r.status, 1);
  // The persistent profile stays in place, with its marker file, after the failed start.
  EXPECT_TRUE(fs::is_regular_file(fs::path(profile) / ".vorn-profile"));
}

TEST_F(VornLaunch, KilledVornTakesItsBrowserAlong) {
  VornProcess vorn(args({"--chrome", fake_browser()}), env("silent"));
  ASSERT_TRUE(wait_until([&] { return browser_pid() > 0; }, milliseconds(5000)));
  const pid_t browser = browser_pid();
  ASSERT_TRUE(process_running(browser));
  // SIGKILL cannot be caught, so vorn runs no shutdown code of its own; the browser must still be
  // gone within 2 s.
  vorn.send_signal(SIGKILL);
  vorn.wait(milliseconds(5000));
  EXPECT_TRUE(wait_until([&] { return !process_running(browser); }, milliseconds(2000)));
}

// The one real-time run of the 8 s limit.
TEST_F(VornLaunch, EndpointThatNeverAppearsTimesOutAfterEightSeconds) {
  const auto started = std::chrono::steady_clock::now().time_since_epoch();
  auto r = run("silent", {"--chrome", fake_browser()});
  const auto ended = std::chrono::steady_clock::now().time_since_epoch();
  EXPECT_EQ(r.err, "Error: timed out waiting for Chrome's DevTools endpoint\n");
  EXPECT_EQ(r.status, 1);
  // The limit runs from the launch: after vorn started, before the browser
  // got going (which a loaded machine may delay either way).
  EXPECT_GE(ended - started, milliseconds(8000));
  // recorded("started") is the browser's start time on the same clock, in nanoseconds. Ending
  // under 12 s after it leaves 4 s of slack beyond the 8 s limit.
  EXPECT_LT(ended - std::chrono::nanoseconds(recorded("started")), milliseconds(12000));
  expect_browser_released();
}

}  // namespace
}  // namespace vorn::test
