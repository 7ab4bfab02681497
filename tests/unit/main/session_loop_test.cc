/*
 * Runs run_session against a scripted browser that answers the set-up commands and then drops the
 * connection, and checks the exact order and parameters of those commands. It also checks that the
 * session ends with an error status and that the agent socket file is gone afterwards.
 * run_session_against binds the socket in a scratch directory, runs the session over the fake
 * connection and reports how it ended.
 */
#include "main/session_loop.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "unit/browser/browser_test_util.h"
#include "unit/main/session_fake_browser.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::CommandLog;
using Methods = std::vector<std::string>;

// Answers the set-up, then ends the connection once `last` has been sent, so
// the session ends with "Chrome disconnected".
struct SetUpBrowser {
  // Every command received, including the one that triggers the drop.
  CommandLog log;
  // The method at which the connection is dropped without a reply; "never" keeps the fake
  // answering every command.
  std::string last;
  // Compared with each method name; left null it matches none, so every reply succeeds.
  Json reject;  // the method whose reply is an error, if any

  test::FakeScript script() {
    return [this](test::FakeCdpServer& s) -> awaitable<void> {
      for (;;) {
        Json command = co_await s.receive();
        if (command.is_null()) co_return;
        log.seen.push_back(command);
        std::string method = command["method"];
        if (method == last) {
          s.drop();
          co_return;
        }
        Json reply = {{"id", command["id"]}, {"result", Json::object()}};
        // Only Page.getFrameTree gets a non-empty result: one main frame with id "F" at
        // about:blank.
        if (method == "Page.getFrameTree") {
          reply["result"] = {{"frameTree", {{"frame", {{"id", "F"}, {"url", "about:blank"}}}}}};
        }
        // An error reply replaces whatever result was built above.
        if (reject == method) reply = {{"id", command["id"]}, {"error", {{"code", 1}}}};
        co_await s.send(std::move(reply));
      }
    };
  }
};

struct SessionRun {
  std::optional<Status> ended;
  bool socket_gone = false;
};

SessionRun run_session_against(SetUpBrowser& browser, std::optional<std::string> start_url) {
  test::ScratchDir dir;
  ::chmod(dir.path().c_str(), 0700);
  std::string path = (dir / "agent.sock").string();
  SessionRun run;
  test::run_with_fake_browser(browser.script(), [&](CdpConnection& c) -> awaitable<void> {
    // Page-scoped commands then carry sessionId "S1", which the command log shows as "@S1".
    c.set_session_id("S1");
    auto socket = bind_agent_socket(co_await asio::this_coro::executor, path);
    if (!socket) {
      ADD_FAILURE() << socket.error().message();
      co_return;
    }
    RequestBlocker blocker;
    run.ended = co_await run_session(start_url, std::move(*socket), c, blocker, false, false);
    // Checked after run_session returns, so it shows that the socket file is removed even when the
    // session ends in error.
    run.socket_gone = !std::filesystem::exists(path);
  });
  return run;
}

// The session sends Page.navigate with only the URL and carries on; the fake drops the connection
// on receiving it, so the session ends with "Chrome disconnected" instead of a navigation result.
TEST(SessionLoopTest, SetUpRunsInOrderThenOpensTheStartUrlWithoutWaiting) {
  SetUpBrowser browser;
  browser.last = "Page.navigate";
  SessionRun run = run_session_against(browser, "http://127.0.0.1:1/");
  EXPECT_EQ(browser.log.methods(),
            (Methods{"Browser.setDownloadBehavior", "Page.enable@S1", "Network.enable@S1",
                     "Network.setBypassServiceWorker@S1", "Runtime.enable@S1", "Log.enable@S1",
                     "Page.getFrameTree@S1", "Target.setAutoAttach", "Page.bringToFront@S1",
                     "Emulation.setDeviceMetricsOverride@S1", "Page.navigate@S1"}));
  const auto& seen = browser.log.seen;
  // The download path is chosen by the session, so it is read back from the first command and
  // spliced into the expected text.
  std::string dir = seen[0]["params"]["downloadPath"];
  EXPECT_EQ(to_json_line(seen[0]["params"]),
            R"({"behavior":"allow","downloadPath":")" + dir + R"(","eventsEnabled":true})");
  EXPECT_EQ(to_json_line(seen[7]["params"]),
            R"({"autoAttach":true,"filter":[{"type":"page"},{"exclude":true}],"flatten":true,"waitForDebuggerOnStart":true})");
  EXPECT_EQ(to_json_line(seen[10]["params"]), R"({"url":"http://127.0.0.1:1/"})");
  ASSERT_TRUE(run.ended && !*run.ended);
  EXPECT_EQ(run.ended->error().message(), "Chrome disconnected");
  EXPECT_TRUE(run.socket_gone);
}

// An error reply to Target.setAutoAttach ends the session with "Chrome rejected <method>: <error
// JSON>", and no command follows it.
TEST(SessionLoopTest, AFailedSetUpCommandEndsTheSession) {
  SetUpBrowser browser;
  browser.last = "never";
  browser.reject = "Target.setAutoAttach";
  SessionRun run = run_session_against(browser, std::nullopt);
  ASSERT_TRUE(run.ended && !*run.ended);
  EXPECT_EQ(run.ended->error().message(), R"(Chrome rejected Target.setAutoAttach: {"code":1})");
  EXPECT_EQ(browser.log.methods().back(), "Target.setAutoAttach");
  EXPECT_TRUE(run.socket_gone);
}

}  // namespace
}  // namespace vorn
