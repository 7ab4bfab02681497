// Launch and release of real headless Chromium, in-process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "browser/chrome_binary.h"
#include "browser/devtools_endpoint.h"
#include "browser/launch.h"
#include "browser/orphan_sweep.h"
#include "e2e/support/browser_probe.h"
#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const fs::path kChromium = "/usr/bin/chromium";

// Far beyond the start-up's 8 s: these tests are about the launch, and a
// loaded machine can take longer to start the browser.
Result<std::string> endpoint(BrowserProcess& b) {
  return run_async(wait_devtools_endpoint_until(b, deadline_after(std::chrono::seconds(30))));
}

void expect_devtools_url(const Result<std::string>& url) {
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_TRUE(std::regex_match(*url, std::regex(R"(ws://127\.0\.0\.1:[1-9][0-9]*/devtools/browser/[-0-9a-f]+)")))
      << *url;
}

TEST(ChromiumLaunch, FoundOnThisMachinesPath) {
  auto found = find_chrome_binary(std::nullopt, std::string("/usr/local/bin:/usr/bin:/bin"));
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, kChromium);
}

TEST(ChromiumLaunch, ThrowawayProfileReachesEndpointAndIsGoneAfterRelease) {
  auto browser = launch_chrome(kChromium, std::nullopt);
  ASSERT_TRUE(browser.ok()) << browser.error().message();
  const pid_t pid = browser->pid();
  const fs::path dir = browser->profile_dir();
  EXPECT_TRUE(dir.filename().string().starts_with("vorn-"));
  expect_devtools_url(endpoint(*browser));
  EXPECT_FALSE(browser->has_exited());
  { BrowserProcess released = std::move(*browser); }
  EXPECT_NE(kill(pid, 0), 0);  // reaped
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(wait_until([&] { return !group_running(pid); }, milliseconds(1000)));
}

// Killed from outside, the browser's helpers go on writing into the profile
// for a moment; the release must still remove it.
TEST(ChromiumLaunch, ReleaseAfterMainProcessWasKilledFromOutside) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    auto browser = launch_chrome(kChromium, std::nullopt);
    ASSERT_TRUE(browser.ok());
    const pid_t pid = browser->pid();
    const fs::path dir = browser->profile_dir();
    expect_devtools_url(endpoint(*browser));
    kill(pid, SIGKILL);
    std::this_thread::sleep_for(milliseconds(40 * round));
    { BrowserProcess released = std::move(*browser); }
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(wait_until([&] { return !group_running(pid); }, milliseconds(1000)));
  }
}

TEST(ChromiumLaunch, PersistentProfileMarkedLockedAndKept) {
  TempDir tmp;
  const fs::path profile = tmp.file("profile");
  {
    auto first = launch_chrome(kChromium, profile);
    ASSERT_TRUE(first.ok()) << first.error().message();
    EXPECT_EQ(first->kind(), BrowserProfileKind::kPersistent);
    expect_devtools_url(endpoint(*first));
    EXPECT_TRUE(fs::is_regular_file(profile / ".vorn-profile"));

    auto second = launch_chrome(kChromium, profile);
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message(), "profile " + profile.string() +
                                            " is already in use by a running Chrome (pid " +
                                            std::to_string(first->pid()) + ");");
    EXPECT_TRUE(second.error().causes().empty());
  }
  EXPECT_TRUE(fs::is_directory(profile));  // a persistent profile is kept

  // The next run finds the marker and leaves it as it is.
  std::ofstream(profile / ".vorn-profile") << "unchanged";
  auto third = launch_chrome(kChromium, profile);
  ASSERT_TRUE(third.ok()) << third.error().message();
  expect_devtools_url(endpoint(*third));
  std::ifstream marker(profile / ".vorn-profile");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(marker), {}), "unchanged");
}

// Starts a headless Chromium that is orphaned at once (its parent exits, so
// init adopts it), as a crashed earlier run would leave it.
pid_t start_orphaned_browser(const fs::path& profile) {
  auto args = chrome_arguments(profile, geteuid() == 0);
  args.insert(args.begin(), kChromium.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t middle = fork();
  if (middle == 0) {
    const pid_t browser = fork();
    if (browser == 0) {
      setsid();
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(null_fd, 2);
      close(report[0]);
      close(report[1]);
      execv(argv[0], argv.data());
      _exit(127);
    }
    (void)!write(report[1], &browser, sizeof browser);
    _exit(0);
  }
  close(report[1]);
  pid_t browser = -1;
  (void)!read(report[0], &browser, sizeof browser);
  close(report[0]);
  int status;
  waitpid(middle, &status, 0);
  return browser;
}

TEST(ChromiumLaunch, SweepEndsOrphanedBrowserOnOwnProfileOnly) {
  // A browser whose parent is alive (ours), on a throwaway profile. Launched
  // first: its launch sweeps too.
  auto live = launch_chrome(kChromium, std::nullopt);
  ASSERT_TRUE(live.ok());
  expect_devtools_url(endpoint(*live));

  TempDir tmp;
  const fs::path own = tmp.file("vorn-orphan"), foreign = tmp.file("other-profile");
  fs::create_directories(own);
  fs::create_directories(foreign);
  const pid_t orphan = start_orphaned_browser(own);
  const pid_t stranger = start_orphaned_browser(foreign);
  // Whatever happens below, both groups end before their profiles go.
  std::shared_ptr<void> end_both(nullptr, [&](void*) {
    for (pid_t group : {orphan, stranger}) {
      if (group <= 0) continue;
      killpg(group, SIGKILL);
      wait_until([&] { return !group_running(group); }, milliseconds(3000));
    }
  });
  ASSERT_GT(orphan, 0);
  ASSERT_GT(stranger, 0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(foreign / "DevToolsActivePort"); }, milliseconds(30000)));
  // (A launch in a test running alongside may sweep the orphan first.)
  wait_until([&] { return fs::exists(own / "DevToolsActivePort") || !process_running(orphan); },
             milliseconds(30000));

  sweep_orphaned_browsers();

  EXPECT_TRUE(wait_until([&] { return !process_running(orphan); }, milliseconds(2000)));
  EXPECT_TRUE(process_running(stranger));
  EXPECT_FALSE(live->has_exited());
}

}  // namespace
}  // namespace vorn::test
