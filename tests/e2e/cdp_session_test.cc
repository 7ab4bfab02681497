// vorn against real headless Chromium: it attaches to the first page, and
// whatever ends the run (a signal, the browser going away) releases the
// browser and its throwaway profile.

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "browser/cdp_connection.h"
#include "browser/devtools_endpoint.h"
#include "e2e/support/vorn_process.h"
#include "main/cdp_startup.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The browser vorn launched: its child process, and the profile named on its
// command line.
struct LaunchedBrowser {
  pid_t pid = -1;
  fs::path profile;
};

std::optional<LaunchedBrowser> find_browser_of(pid_t parent) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat = read_all(entry.path() / "stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != parent) continue;
    std::string cmdline = read_all(entry.path() / "cmdline");
    std::string flag = "--user-data-dir=";
    for (size_t at = 0; at < cmdline.size(); at = cmdline.find('\0', at) + 1) {
      std::string arg = cmdline.c_str() + at;
      if (arg.starts_with(flag)) return LaunchedBrowser{std::stoi(name), arg.substr(flag.size())};
      if (cmdline.find('\0', at) == std::string::npos) break;
    }
  }
  return std::nullopt;
}

// Asks the browser itself, over a connection of our own, whether its first
// page has been attached to.
bool page_attached(const fs::path& profile) {
  auto endpoint = parse_devtools_active_port(read_all(profile / "DevToolsActivePort"));
  if (!endpoint || !*endpoint) return false;
  asio::io_context io;
  bool attached = false;
  asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        auto socket = co_await connect_to_chrome(**endpoint, deadline_after(seconds(2)));
        if (!socket) co_return;
        CdpConnection probe(io.get_executor(), std::move(*socket), std::nullopt, seconds(2));
        auto targets = co_await probe.call_cdp("Target.getTargets", Json::object());
        if (!targets) co_return;
        for (const auto& t : (*targets)["targetInfos"]) {
          if (t["type"] == "page") {
            attached = t["attached"] == true;
            break;
          }
        }
      },
      asio::detached);
  io.run_for(seconds(5));
  return attached;
}

// Starts vorn and waits until it holds an attached page session.
class AttachedVorn {
 public:
  AttachedVorn() : vorn_({"--agent-socket", dir_.file("agent.sock")}) {
    auto until = std::chrono::steady_clock::now() + seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (!browser_) browser_ = find_browser_of(vorn_.pid());
      if (browser_ && page_attached(browser_->profile)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "vorn did not attach; stderr: " << vorn_.err();
  }

  VornProcess& vorn() { return vorn_; }
  const LaunchedBrowser& browser() const { return *browser_; }
  bool ready() const { return browser_.has_value(); }

 private:
  TempDir dir_;
  VornProcess vorn_;
  std::optional<LaunchedBrowser> browser_;
};

bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

TEST(CdpSession, SigtermReleasesBrowserAndProfile) {
  AttachedVorn run;
  ASSERT_TRUE(run.ready());
  ASSERT_TRUE(fs::exists(run.browser().profile));
  run.vorn().send_signal(SIGTERM);
  EXPECT_EQ(run.vorn().wait(seconds(10)), 1);
  EXPECT_EQ(run.vorn().err(), "Error: interrupted by SIGTERM\n");
  EXPECT_TRUE(process_gone(run.browser().pid));
  EXPECT_FALSE(fs::exists(run.browser().profile));
}

TEST(CdpSession, BrowserThatGoesAwayEndsTheRun) {
  AttachedVorn run;
  ASSERT_TRUE(run.ready());
  kill(run.browser().pid, SIGKILL);
  EXPECT_EQ(run.vorn().wait(seconds(10)), 1);
  EXPECT_EQ(run.vorn().err(), "Error: Chrome disconnected\n");
  EXPECT_TRUE(process_gone(run.browser().pid));
  EXPECT_FALSE(fs::exists(run.browser().profile));
}

// With too few descriptors for its event loop the program stops before doing
// anything else.
TEST(Runtime, FailureToBuildItIsReported) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan flags Asio's unwinding of a half-built io_context, and the
  // sanitizer runtimes need descriptors of their own.
  GTEST_SKIP() << "not meaningful under the sanitizers";
#endif
  TempDir dir;
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(dir.file("err").c_str(), "w", stderr)) _exit(126);
    closefrom(3);
    // Enough for the loader to map libraries one at a time, too few for the
    // event loop's descriptors.
    rlimit limit{4, 4};
    setrlimit(RLIMIT_NOFILE, &limit);
    execl(vorn_binary().c_str(), vorn_binary().c_str(), "--agent-socket",
          dir.file("agent.sock").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  std::string err = read_all(dir.file("err"));
  EXPECT_NE(err.find("Failed building the Runtime"), std::string::npos) << err;
  EXPECT_EQ(err.find("Error: "), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir.file("agent.sock")));
}

}  // namespace
}  // namespace vorn::test
