/*
 * Drives handle_cdp_message with scripted DevTools messages against a recording fake browser and
 * checks how session state, tabs and the commands sent change. feed runs all the given messages in
 * one fake-browser run whose connection starts on the named session. It keeps "ok" or the error
 * message for each message, then stores the connection's final session ID. CommandLog keeps every
 * command sent: methods() lists them as method or method@session, and seen holds the raw messages.
 * State carries over between feed calls in one test, so a later feed sees the earlier changes.
 */
#include <gtest/gtest.h>

#include "agent_ops/session_calls.h"
#include "browser/request_blocker.h"
#include "unit/main/session_fake_browser.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::CommandLog;
using Methods = std::vector<std::string>;

// sessionId is set only when given, so a message built without it reads as a browser-level event.
Json event(std::string method, Json params, std::optional<std::string> session = std::nullopt) {
  Json m = {{"method", std::move(method)}, {"params", std::move(params)}};
  if (session) m["sessionId"] = *session;
  return m;
}

// Feeds messages to the handler in order against a recording browser; the
// handler's outcome for each is kept.
class CdpEventsTest : public ::testing::Test {
 protected:
  // Starts with one tab on session A, which the tests use as tabs[0] and the current tab.
  SessionState state = new_session_state("A");
  RequestBlocker blocker;
  CommandLog log;
  std::vector<std::string> outcomes;  // "ok" or the failure message

  void feed(std::vector<Json> messages, std::string session_id = "A") {
    test::run_with_fake_browser(log.script(), [&](CdpConnection& c) -> awaitable<void> {
      c.set_session_id(session_id);
      for (auto& m : messages) {
        auto done = co_await handle_cdp_message(m, state, c, blocker, Viewport{});
        outcomes.push_back(done ? "ok" : done.error().message());
      }
      connection_session = c.session_id();
    });
  }
  // Adds the tab at the end of the list without changing current.
  void add_tab(std::string id) { state.tabs.push_back(new_tab_state(std::move(id))); }

  std::string connection_session;
};

TEST_F(CdpEventsTest, RepliesToSetUpCommandsAndTheStartNavigation) {
  state.tabs[0].pending_setup = {{5, "Page.enable"}, {6, "Network.enable"}};
  state.pending_navigation = 9;
  Json nav_failed = {{"id", 9}, {"result", {{"errorText", "net::ERR_NAME_NOT_RESOLVED"}}}};
  Json setup_ok = {{"id", 6}, {"result", Json::object()}, {"sessionId", "A"}};
  Json setup_rejected = {{"id", 5}, {"error", {{"code", -1}, {"message", "x"}}}, {"sessionId", "A"}};
  Json again = {{"id", 5}, {"error", {{"code", -1}}}, {"sessionId", "A"}};
  // Replies are matched to pending work by id. Id 9 is the pending navigation, and its errorText
  // becomes the status. Id 6 finishes one setup command, and id 5's error fails with the command
  // name and the error JSON. The second reply to id 5 is no longer pending, so it passes as ok.
  feed({nav_failed, setup_ok, setup_rejected, again});
  EXPECT_EQ(outcomes, (Methods{"ok", "ok",
                               R"(Chrome could not configure the new tab (Page.enable): {"code":-1,"message":"x"})",
                               "ok"}));
  EXPECT_EQ(state.status, "net::ERR_NAME_NOT_RESOLVED");
  EXPECT_FALSE(state.pending_navigation);
  // The rejected setup command is removed as well, not only the successful one.
  EXPECT_TRUE(state.tabs[0].pending_setup.empty());

  state.pending_navigation = 10;
  state.status = "Opening x";
  Json nav_ok = {{"id", 10}, {"result", {{"frameId", "F"}}}};
  outcomes.clear();
  // A navigation reply with no errorText clears the "Opening x" status.
  feed({nav_ok});
  EXPECT_FALSE(state.status);
}

TEST_F(CdpEventsTest, DownloadsAreRecordedAndBounded) {
  std::vector<Json> messages;
  for (int i = 0; i < 21; ++i) {
    messages.push_back(event("Browser.downloadWillBegin", {{"guid", "g" + std::to_string(i)}}));
  }
  messages.push_back(event("Browser.downloadProgress",
                           {{"guid", "g20"}, {"state", "weird"}, {"receivedBytes", 12}}));
  messages.push_back(event("Browser.downloadProgress",
                           {{"guid", "g19"}, {"state", "completed"}, {"receivedBytes", 1.5}}));
  feed(messages);
  // Only the 20 newest downloads are kept: of 21 starts, g0 is dropped.
  ASSERT_EQ(state.downloads.size(), 20u);
  EXPECT_EQ(state.downloads.front().guid, "g1");
  // A start with no suggested filename gets "download". An unknown state "weird" leaves inProgress
  // in place but still takes the byte count 12.
  EXPECT_EQ(state.downloads.back().suggested_filename, "download");
  EXPECT_EQ(state.downloads.back().state, "inProgress");
  EXPECT_EQ(state.downloads.back().received_bytes, 12u);
  EXPECT_EQ(state.downloads[18].state, "completed");
  // For g19 the completed state is taken, but the fractional byte count 1.5 is not, so it stays 0.
  EXPECT_EQ(state.downloads[18].received_bytes, 0u);
}

TEST_F(CdpEventsTest, APopUpWithARecentGestureIsAdoptedAndLaterOnesClosed) {
  add_tab("Z");  // a tab after the current one: the pop-up goes between
  Json open = event("Page.windowOpen", {{"userGesture", true}}, "A");
  Json attach = event("Target.attachedToTarget",
                      {{"sessionId", "P"}, {"waitingForDebugger", true},
                       {"targetInfo", {{"targetId", "T1"}, {"type", "page"}}}});
  Json second = event("Target.attachedToTarget",
                      {{"sessionId", "Q"}, {"waitingForDebugger", true},
                       {"targetInfo", {{"targetId", "T2"}, {"type", "page"}}}});
  // The gesture on A lets the next page target P be adopted. P is inserted right after the current
  // tab (index 1, before Z), becomes current, and the connection moves to P. The second page Q
  // comes after the gesture has been used, so its target T2 is closed at browser level.
  feed({open, attach, second});
  EXPECT_EQ(outcomes, (Methods{"ok", "ok", "ok"}));
  ASSERT_EQ(state.tabs.size(), 3u);
  EXPECT_EQ(state.tabs[1].session_id, "P");
  EXPECT_EQ(state.current, 1u);
  EXPECT_EQ(connection_session, "P");
  // The five enable commands stay pending until Chrome replies. Bringing the tab to front, setting
  // metrics and resuming the debugger follow at once.
  EXPECT_EQ(state.tabs[1].pending_setup.size(), 5u);
  EXPECT_EQ(log.methods(),
            (Methods{"Page.enable@P", "Network.enable@P", "Network.setBypassServiceWorker@P",
                     "Runtime.enable@P", "Log.enable@P", "Page.bringToFront@P",
                     "Emulation.setDeviceMetricsOverride@P", "Runtime.runIfWaitingForDebugger@P",
                     "Target.closeTarget"}));
  EXPECT_EQ(to_json_line(log.seen.back()["params"]), R"({"targetId":"T2"})");
}

TEST_F(CdpEventsTest, NewPagesWithoutARecentGestureAreClosedDetachedOrResumed) {
  state.tabs[0].popup_gesture_at = std::chrono::steady_clock::now() - std::chrono::seconds(3);
  Json stale = event("Target.attachedToTarget",
                     {{"sessionId", "P"}, {"targetInfo", {{"targetId", "T1"}, {"openerId", "O"}}}});
  Json plain = event("Target.attachedToTarget", {{"sessionId", "Q"}, {"targetInfo", {{"targetId", "T2"}}}});
  Json prerender = event("Target.attachedToTarget",
                         {{"sessionId", "R"}, {"waitingForDebugger", true},
                          {"targetInfo", {{"targetId", "T3"}, {"subtype", "prerender"}}}});
  Json known = event("Target.attachedToTarget", {{"sessionId", "A"}, {"waitingForDebugger", true}});
  Json other_tab_open = event("Page.windowOpen", {{"userGesture", true}}, "B");
  add_tab("B");
  // A gesture three seconds old is not recent. The page with an opener is closed by target ID, the
  // plain page is detached by session, and the prerender is resumed on its own session R. No tab
  // is added, the stale mark on tab 0 is cleared, and the gesture reported from tab B leaves that
  // tab unmarked.
  feed({stale, plain, prerender, known, other_tab_open});
  EXPECT_EQ(log.methods(), (Methods{"Target.closeTarget", "Target.detachFromTarget",
                                    "Runtime.runIfWaitingForDebugger@R", "Target.detachFromTarget"}));
  EXPECT_EQ(to_json_line(log.seen[1]["params"]), R"({"sessionId":"Q"})");
  EXPECT_EQ(state.tabs.size(), 2u);
  EXPECT_FALSE(state.tabs[0].popup_gesture_at);
  EXPECT_FALSE(state.tabs[1].popup_gesture_at);
}

TEST_F(CdpEventsTest, DetachingTabsMovesTheCurrentOneAndTheLastEndsTheSession) {
  add_tab("B");
  add_tab("C");
  state.current = 2;
  auto detach = [](const char* s) { return event("Target.detachedFromTarget", {{"sessionId", s}}); };
  // The connection starts on C, the current tab. Dropping B does nothing visible. Dropping C makes
  // A current, so A is brought to front and its metrics are set again. Dropping A, the last tab,
  // fails the session and leaves no tabs.
  feed({detach("B"), detach("C"), detach("A")}, "C");
  EXPECT_EQ(outcomes, (Methods{"ok", "ok", "Chrome's tab closed or crashed"}));
  EXPECT_EQ(log.methods(), (Methods{"Page.bringToFront@A", "Emulation.setDeviceMetricsOverride@A"}));
  EXPECT_TRUE(state.tabs.empty());
}

TEST_F(CdpEventsTest, DetachingTheFirstCurrentTabActivatesTheNext) {
  add_tab("B");
  feed({event("Target.detachedFromTarget", {{"sessionId", "A"}})});
  // B moves to index 0 and current stays 0, so the new current tab is B and the connection
  // switches to it.
  EXPECT_EQ(state.current, 0u);
  EXPECT_EQ(connection_session, "B");
  EXPECT_EQ(log.methods(), (Methods{"Page.bringToFront@B", "Emulation.setDeviceMetricsOverride@B"}));
}

TEST_F(CdpEventsTest, OnlyACrashOfTheCurrentTabFails) {
  add_tab("B");
  feed({event("Inspector.targetCrashed", Json::object(), "B"),
        event("Inspector.targetCrashed", Json::object(), "A")});
  EXPECT_EQ(outcomes, (Methods{"ok", "Chrome's tab closed or crashed"}));
  // A crash of the non-current tab B is ok, and a crash of the current tab A fails. Neither crash
  // removes a tab.
  EXPECT_EQ(state.tabs.size(), 2u);
}

TEST_F(CdpEventsTest, MainFrameAndSameDocumentNavigation) {
  add_tab("B");
  state.tabs[0].main_frame_id = "F";
  state.tabs[0].url = "https://a.test/";
  state.tabs[0].problems.push_back("old");
  state.refs.refs[1] = "e1";
  state.refs.snapshots.entries.push_back(InspectSnapshot{});
  state.status = "Opening";
  state.latest_screenshot = "png";
  Json sub = event("Page.frameNavigated", {{"frame", {{"id", "G"}, {"parentId", "F"}, {"url", "x"}}}}, "A");
  Json other = event("Page.frameNavigated", {{"frame", {{"id", "H"}, {"url", "https://b.test/"}}}}, "B");
  Json reload = event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"url", "https://a.test/"}}}}, "A");
  // The subframe navigation (it has a parentId) is ignored, and the other tab's navigation only
  // updates that tab's URL. The main-frame reload to the same URL clears problems but keeps
  // page_generation and status.
  feed({sub, other, reload});
  EXPECT_EQ(state.tabs[1].url, "https://b.test/");
  EXPECT_TRUE(state.tabs[0].problems.empty());
  EXPECT_EQ(state.page_generation, 0u);
  EXPECT_EQ(state.status, "Opening");

  Json same_doc = event("Page.navigatedWithinDocument", {{"frameId", "F"}, {"url", "https://a.test/#x"}}, "A");
  Json sub_doc = event("Page.navigatedWithinDocument", {{"frameId", "G"}, {"url", "https://a.test/#y"}}, "A");
  feed({same_doc, sub_doc});
  EXPECT_EQ(state.tabs[0].url, "https://a.test/#x");
  // After the reload and the main-frame hash change, snapshots are empty while the ref is kept.
  // The subframe hash change did not touch the tab URL.
  EXPECT_TRUE(state.refs.snapshots.empty());
  EXPECT_EQ(state.refs.refs.size(), 1u);
  EXPECT_EQ(state.page_generation, 0u);

  feed({event("Page.frameNavigated", {{"frame", {{"id", "F"}, {"url", "https://c.test/"}}}}, "A")});
  // Only a main-frame navigation to a new URL raises page_generation and clears refs, status and
  // screenshot.
  EXPECT_EQ(state.page_generation, 1u);
  EXPECT_TRUE(state.refs.refs.empty());
  EXPECT_FALSE(state.status || state.latest_screenshot);
}

TEST_F(CdpEventsTest, PausedRequestsAreBlockedOrContinued) {
  blocker = build_block_engine({"||ads.test^\n"});
  state.tabs[0].main_frame_id = "F";
  state.tabs[0].url = "https://site.test/";
  auto paused = [](const char* id, const char* type, const char* url, const char* frame,
                   const char* session) {
    return event("Fetch.requestPaused",
                 {{"requestId", id}, {"resourceType", type}, {"frameId", frame},
                  {"request", {{"url", url}, {"method", "GET"}}}},
                 session);
  };
  // The rule blocks ads.test. Request 1, a script, is failed. Request 2, a document in the main
  // frame F, is continued. Request 3, a document in subframe G, is failed. Request 4 on the site
  // is continued. Request 5 comes from an unknown session and gets no command, so the log holds
  // four entries.
  feed({paused("1", "Script", "https://ads.test/a.js", "F", "A"),
        paused("2", "Document", "https://ads.test/", "F", "A"),
        paused("3", "Document", "https://ads.test/frame", "G", "A"),
        paused("4", "Image", "https://site.test/ok.png", "F", "A"),
        paused("5", "Script", "https://ads.test/a.js", "F", "nobody")});
  EXPECT_EQ(log.methods(), (Methods{"Fetch.failRequest@A", "Fetch.continueRequest@A",
                                    "Fetch.failRequest@A", "Fetch.continueRequest@A"}));
  EXPECT_EQ(to_json_line(log.seen[0]["params"]), R"({"errorReason":"BlockedByClient","requestId":"1"})");
  EXPECT_EQ(to_json_line(log.seen[1]["params"]), R"({"requestId":"2"})");
  EXPECT_EQ(state.blocked_count, 2u);
}

TEST_F(CdpEventsTest, DialogsAreDismissedExceptLeavingThePage) {
  feed({event("Page.javascriptDialogOpening", {{"type", "alert"}}, "A"),
        event("Page.javascriptDialogOpening", {{"type", "beforeunload"}}, "A")});
  ASSERT_EQ(log.seen.size(), 2u);
  // An alert is dismissed, while a beforeunload prompt is accepted so the page may be left.
  EXPECT_EQ(to_json_line(log.seen[0]["params"]), R"({"accept":false})");
  EXPECT_EQ(to_json_line(log.seen[1]["params"]), R"({"accept":true})");
}

}  // namespace
}  // namespace vorn
