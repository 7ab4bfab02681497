/*
 * Checks tab setup and tab activation against a scripted fake browser. In waiting mode,
 * prepare_target sends the domain-enabling commands and stops at the first error reply. It then
 * reads the frame tree to take over the main frame's id and address. In send-only mode it sends
 * the same commands but records each command's id and method in pending_setup instead of reading
 * replies. The blocking flag adds Fetch.enable. CommandLog keeps every command the fake browser
 * received, and its methods() list tags each method with '@' and the session id when one was set.
 */
#include "main/tab_setup.h"

#include <gtest/gtest.h>

#include "unit/main/session_fake_browser.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::CommandLog;

// Scripted reply: a Page.getFrameTree command gets a result whose frameTree.frame is the given
// frame, with the command's id echoed back. Every other command gets test::empty_result.
std::vector<Json> with_frame(const Json& command, Json frame) {
  if (command["method"] == "Page.getFrameTree") {
    Json tree = {{"frameTree", {{"frame", frame}}}};
    Json reply = {{"id", command["id"]}, {"result", tree}};
    return {reply};
  }
  return test::empty_result(command);
}

TEST(TabSetupTest, WaitingModeEnablesDomainsInOrderAndAdoptsTheMainFrame) {
  // Runs the same checks with blocking off and on. Only blocking adds Fetch.enable, which comes
  // after Log.enable and before Page.getFrameTree.
  for (bool blocking : {false, true}) {
    SCOPED_TRACE(blocking);
    CommandLog log;
    TabState tab = new_tab_state("S1");
    Json frame = {{"id", "F1"}, {"url", "https://site.test/"}, {"urlFragment", "#top"}};
    test::run_with_fake_browser(
        log.script([&](const Json& c) { return with_frame(c, frame); }),
        [&](CdpConnection& c) -> awaitable<void> {
          c.set_session_id("S1");
          auto done = co_await prepare_target(tab, c, false, blocking);
          EXPECT_TRUE(done.ok());
        });
    std::vector<std::string> expected = {"Page.enable@S1", "Network.enable@S1",
                                         "Network.setBypassServiceWorker@S1",
                                         "Runtime.enable@S1", "Log.enable@S1"};
    if (blocking) expected.push_back("Fetch.enable@S1");
    expected.push_back("Page.getFrameTree@S1");
    EXPECT_EQ(log.methods(), expected);
    // seen[2] is Network.setBypassServiceWorker, and params are written with sorted keys, so this
    // text comparison is exact.
    EXPECT_EQ(to_json_line(log.seen[2]["params"]), R"({"bypass":true})");
    // With blocking, seen[5] is Fetch.enable, asking to intercept every URL pattern at the Request
    // stage.
    if (blocking) {
      EXPECT_EQ(to_json_line(log.seen[5]["params"]),
                R"({"patterns":[{"requestStage":"Request","urlPattern":"*"}]})");
    }
    EXPECT_EQ(tab.main_frame_id, "F1");
    EXPECT_EQ(tab.url, "https://site.test/#top");
  }
}

// Network.enable gets a CDP error object as its reply, so setup fails there: no later command is
// sent, and the message quotes the error object.
TEST(TabSetupTest, WaitingModeStopsAtTheFirstRejection) {
  CommandLog log;
  TabState tab = new_tab_state("S1");
  std::optional<Status> done;
  test::run_with_fake_browser(
      log.script([](const Json& c) -> std::vector<Json> {
        if (c["method"] == "Network.enable") {
          Json reply = {{"id", c["id"]}, {"error", {{"code", -32000}, {"message", "no"}}}};
          return {reply};
        }
        return test::empty_result(c);
      }),
      [&](CdpConnection& c) -> awaitable<void> {
        done = co_await prepare_target(tab, c, false, false);
      });
  // done must have been assigned and must hold a failed Status.
  ASSERT_TRUE(done && !*done);
  EXPECT_EQ(done->error().message(),
            R"(Chrome rejected Network.enable: {"code":-32000,"message":"no"})");
  // No session id was set on this connection, so the method names carry no '@' suffix.
  EXPECT_EQ(log.methods(), (std::vector<std::string>{"Page.enable", "Network.enable"}));
}

TEST(TabSetupTest, WaitingModeNeedsAMainFrameId) {
  CommandLog log;
  TabState tab = new_tab_state("S1");
  std::optional<Status> done;
  // The frame has a url but no id, so taking the main frame fails after every enabling command has
  // succeeded.
  Json frame = {{"url", "https://site.test/"}};
  test::run_with_fake_browser(log.script([&](const Json& c) { return with_frame(c, frame); }),
                              [&](CdpConnection& c) -> awaitable<void> {
                                done = co_await prepare_target(tab, c, false, false);
                              });
  ASSERT_TRUE(done && !*done);
  EXPECT_EQ(done->error().message(), "Chrome did not return a main frame");
}

TEST(TabSetupTest, SendOnlyModeNotesEachCommandAndAsksNoFrameTree) {
  CommandLog log;
  TabState tab = new_tab_state("S2");
  test::run_with_fake_browser(log.script(), [&](CdpConnection& c) -> awaitable<void> {
    c.set_session_id("S2");
    EXPECT_TRUE((co_await prepare_target(tab, c, true, true)).ok());
  });
  // Six commands: the five enabling commands plus Fetch.enable, since blocking is true. No
  // Page.getFrameTree follows, because replies are not read in this mode.
  ASSERT_EQ(log.seen.size(), 6u);
  ASSERT_EQ(tab.pending_setup.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    // pending_setup lists the sent commands in order, pairing each command's id with its method
    // name.
    EXPECT_EQ(tab.pending_setup[i].first, log.seen[i]["id"].get<std::uint64_t>());
    EXPECT_EQ(tab.pending_setup[i].second, log.seen[i]["method"].get<std::string>());
  }
  EXPECT_EQ(tab.pending_setup.back().second, "Fetch.enable");
}

TEST(TabSetupTest, ActivationAppliesTheViewportAndForgetsThePreviousPage) {
  CommandLog log;
  // Fills the session with leftovers from a previous page to see which of them activation clears.
  SessionState state = new_session_state("S1");
  state.tabs[0].problems.push_back("kept");
  state.refs.refs[7] = "e1";
  state.refs.counter = 3;
  state.pending_navigation = 4;
  state.latest_screenshot = "png";
  test::run_with_fake_browser(log.script(), [&](CdpConnection& c) -> awaitable<void> {
    c.set_session_id("S1");
    EXPECT_TRUE((co_await activate_tab(state, c, Viewport{})).ok());
    EXPECT_TRUE((co_await select_tab(state, c, 0, Viewport{})).ok());
  });
  // activate_tab and select_tab each send Page.bringToFront and then
  // Emulation.setDeviceMetricsOverride.
  EXPECT_EQ(log.methods(),
            (std::vector<std::string>{"Page.bringToFront@S1", "Emulation.setDeviceMetricsOverride@S1",
                                      "Page.bringToFront@S1", "Emulation.setDeviceMetricsOverride@S1"}));
  // Viewport{} yields a 1280 by 800, non-mobile override at scale 1.
  EXPECT_EQ(to_json_line(log.seen[1]["params"]),
            R"({"deviceScaleFactor":1,"height":800,"mobile":false,"width":1280})");
  // After activate_tab and select_tab, page_generation is 2. Element refs are dropped, but the ref
  // counter keeps its value of 3.
  EXPECT_EQ(state.page_generation, 2u);
  EXPECT_TRUE(state.refs.refs.empty());
  EXPECT_EQ(state.refs.counter, 3u);
  // The pending navigation, status and screenshot are all cleared, while the tab's problems list
  // survives.
  EXPECT_FALSE(state.pending_navigation || state.status || state.latest_screenshot);
  EXPECT_EQ(state.tabs[0].problems.size(), 1u);
}

}  // namespace
}  // namespace vorn
