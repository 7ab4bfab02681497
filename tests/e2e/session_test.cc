// Whole sessions with real headless Chromium, driven through the real agent
// socket, on pages served on loopback.
#include <signal.h>

#include <dirent.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "e2e/support/agent_client.h"
#include "e2e/support/browser_probe.h"
#include "e2e/support/loopback_http.h"
#include "e2e/support/vorn_process.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// The page loads a script under /ads/ and clicks a download link as it loads. Tests use the script
// request to see whether a filter blocked it, and the finished download as the sign that the
// page's requests are over.
constexpr const char* kPage =
    "<!doctype html><title>start</title><script src=\"/ads/track.js\"></script>"
    "<a id=\"d\" href=\"/report.bin\" download=\"report.bin\">report</a>"
    "<script>document.getElementById('d').click()</script>";

// The Content-Disposition header makes report.bin an attachment of exactly 10 bytes, the size the
// download test waits for.
std::map<std::string, HttpResponse> site() {
  return {{"/page", {"text/html", kPage, ""}},
          {"/ads/track.js", {"text/javascript", "window.tracked = 1;", ""}},
          {"/report.bin",
           {"application/octet-stream", "0123456789",
            "Content-Disposition: attachment; filename=\"report.bin\"\r\n"}}};
}

// The processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> out;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    // Only numeric names under /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself hold spaces or ')', so the last ')' marks its
    // end. For "1234 (chrome) S 1000 …", skipping ") " leaves "S 1000 …", which gives state S and
    // ppid 1000.
    auto close = line.rfind(')');
    // An unreadable or vanished stat file leaves the line empty, and that entry is skipped.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == pid) out.push_back(std::stoi(name));
  }
  return out;
}

// One vorn on a loopback page, in a private TMPDIR so that its throwaway
// profile shows up there.
class Session {
 public:
  explicit Session(std::vector<std::string> extra = {}) {
    // TMPDIR is pointed at tmp so that the throwaway browser profile is created where
    // profiles_left() can count it.
    std::vector<std::string> args = {http.url("/page"), "--agent-socket", socket_path()};
    args.insert(args.end(), extra.begin(), extra.end());
    vorn = std::make_unique<VornProcess>(args, std::map<std::string, std::optional<std::string>>{
                                                   {"TMPDIR", tmp.path()}});
  }
  std::string socket_path() const { return dir.file("agent.sock"); }
  // Counts the "vorn-" entries left in the private TMPDIR, which should be zero after a clean
  // close.
  int profiles_left() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp.path())) {
      if (e.path().filename().string().starts_with("vorn-")) ++n;
    }
    return n;
  }

  TempDir dir;
  TempDir tmp;
  LoopbackHttp http{site()};
  // vorn is declared last, so it is destroyed before the server and the directories it was started
  // with.
  std::unique_ptr<VornProcess> vorn;
};

// One Session is started per suite and shared by every SessionE2E test.
// CloseEndsTheRunAndReleasesEverything ends that session, so it must run after the others.
class SessionE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { shared = new Session(); }
  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }
  static Session* shared;
};
Session* SessionE2E::shared = nullptr;

TEST_F(SessionE2E, BatchRulesAreAppliedBeforeAnyStepRuns) {
  AgentClient agent(shared->socket_path());
  ASSERT_TRUE(agent.ok());
  std::string batch21 = "[";
  // The 21 presses are one over the limit, and the whole batch is refused before any of its steps
  // runs.
  for (int i = 0; i < 21; ++i) batch21 += std::string(i ? "," : "") + R"({"op":"press","key":"a"})";
  batch21 += "]";
  EXPECT_EQ(agent.request(batch21), R"({"error":"a batch needs 1–20 actions","ok":false})");
  EXPECT_EQ(agent.request(R"([{"op":"press","key":"a"},{"op":"close"}])"),
            R"({"error":"close, replay and explore must be sent on their own","ok":false})");
  // The session is still there after both refusals.
  EXPECT_EQ(agent.request(R"([])"), R"({"error":"a batch needs 1–20 actions","ok":false})");
}

TEST_F(SessionE2E, TheStartPageLoadsWithoutPausingAndItsDownloadLandsInTheSessionDirectory) {
  const fs::path file = fs::path(shared->dir.path()) / "report.bin";
  // The download lands in dir, the socket's directory, rather than in TMPDIR.
  ASSERT_TRUE(wait_until([&] { return fs::exists(file) && fs::file_size(file) == 10; },
                         milliseconds(20000)));
  EXPECT_TRUE(shared->http.was_requested("/ads/track.js"));
}

TEST_F(SessionE2E, CloseEndsTheRunAndReleasesEverything) {
  AgentClient agent(shared->socket_path());
  ASSERT_TRUE(agent.ok());
  EXPECT_EQ(agent.request(R"({"op":"close"})"), R"({"ok":true,"result":{"closing":true}})");
  // After close the run must exit 0 with empty stderr, remove its socket and leave no profile
  // behind.
  EXPECT_EQ(shared->vorn->wait(milliseconds(15000)), 0);
  EXPECT_EQ(shared->vorn->err(), "");
  EXPECT_FALSE(fs::exists(shared->socket_path()));
  EXPECT_EQ(shared->profiles_left(), 0);
}

TEST(SessionEnd, TheBrowserGoingAwayEndsTheRunWithAnError) {
  Session session;
  AgentClient agent(session.socket_path());
  ASSERT_TRUE(agent.ok());
  ASSERT_TRUE(wait_until([&] { return session.http.was_requested("/page"); }, milliseconds(20000)));
  auto browsers = children_of(session.vorn->pid());
  ASSERT_FALSE(browsers.empty());
  // SIGKILL gives the browser no chance to say goodbye, so vorn only sees the connection drop.
  for (pid_t pid : browsers) ::kill(pid, SIGKILL);
  EXPECT_EQ(session.vorn->wait(milliseconds(15000)), 1);
  EXPECT_EQ(session.vorn->err(), "Error: Chrome disconnected\n");
  EXPECT_FALSE(fs::exists(session.socket_path()));
}

TEST(SessionFilters, ABlockedScriptNeverReachesTheServer) {
  TempDir lists;
  const std::string list = lists.file("ads.txt");
  // This one pattern blocks the page's /ads/track.js request.
  std::ofstream(list) << "/ads/*\n";
  Session session({"--filters", list});
  AgentClient agent(session.socket_path());
  ASSERT_TRUE(agent.ok());
  const fs::path file = fs::path(session.dir.path()) / "report.bin";
  // The page's last request is the download; by then the script was decided.
  ASSERT_TRUE(wait_until([&] { return fs::exists(file); }, milliseconds(20000)));
  EXPECT_TRUE(session.http.was_requested("/page"));
  EXPECT_FALSE(session.http.was_requested("/ads/track.js"));
  EXPECT_EQ(agent.request(R"({"op":"close"})"), R"({"ok":true,"result":{"closing":true}})");
  EXPECT_EQ(session.vorn->wait(milliseconds(15000)), 0);
}

}  // namespace
}  // namespace vorn::test
