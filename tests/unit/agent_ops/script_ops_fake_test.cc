// eval, state and navigate run through the executor against a scripted
// browser, for what a real page won't do on demand: a document replaced
// while an evaluation waits, a capture that never answers, a redirect.
#include <gtest/gtest.h>

#include "agent_ops/step_runner.h"
#include "browser/request_blocker.h"
#include "unit/main/session_fake_browser.h"

// g++ 12 misreads the coroutine frames of this file (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::CommandLog;

// The error the eval op gives when the main frame gets a new document while its evaluation waits;
// the cases below expect "error: " followed by this text.
constexpr const char* kPageChanged = "page changed during evaluation; retry on the current page";

// Turns an op's result into comparable text: a success becomes one compact JSON line, a failure
// becomes "error: " plus its message, so whole runs compare as vectors of strings.
std::string outcome_text(const Result<Json>& r) {
  return r ? to_json_line(*r) : "error: " + r.error().message();
}

// Builds a reply that carries the command's own id, which is what lets the connection match it to
// the call waiting on it.
Json reply_to(const Json& command, Json result) {
  return Json{{"id", command["id"]}, {"result", std::move(result)}};
}

// A new-document event for frame "F" in session "A"; the fixture makes "F" the main frame, so this
// reads as the main frame loading `url`.
Json main_frame_navigated(const std::string& url) {
  return Json{{"method", "Page.frameNavigated"},
              {"params", {{"frame", {{"id", "F"}, {"url", url}}}}},
              {"sessionId", "A"}};
}

// What the scroll probe's page answers for a short page.
Json short_page_metrics() {
  // scrollY 0 on a 500 pixel page in an 800 pixel viewport, so the position reads both atTop and
  // atBottom.
  return Json{{"result",
               {{"type", "string"},
                {"value", R"({"scrollY":0,"scrollHeight":500,"viewportHeight":800})"}}}};
}

class ScriptOpsTest : public ::testing::Test {
 protected:
  ScriptOpsTest() {
    state.tabs[0].main_frame_id = "F";
    state.tabs[0].url = "http://a.test/";
    state.agent_eval = true;
  }

  // Runs `actions` one after another on a step context whose deadline is
  // `limit` away; each outcome is kept as text.
  std::vector<std::string> run(test::Responder respond, std::vector<Action> actions,
                               milliseconds limit = milliseconds(3000)) {
    // Outcomes are kept in the order the actions ran; log.script wraps `respond` so every command
    // is recorded in `log` before it is answered.
    std::vector<std::string> outcomes;
    test::run_with_fake_browser(log.script(std::move(respond)),
                                [&](CdpConnection& c) -> awaitable<void> {
                                  // Session "A" matches the sessionId of the scripted events and
                                  // gives the "@A" suffix seen in log.methods().
                                  c.set_session_id("A");
                                  for (auto& action : actions) {
                                    // A new context per action, with its deadline counted from
                                    // when that action starts, so a slow earlier action does not
                                    // shorten a later one.
                                    StepContext ctx{c, blocker, viewport, Clock::now() + limit};
                                    outcomes.push_back(outcome_text(
                                        co_await execute_action(std::move(action), state, ctx)));
                                  }
                                });
    return outcomes;
  }

  SessionState state = new_session_state("A");
  RequestBlocker blocker;
  Viewport viewport;
  CommandLog log;
};

// The op sends exactly one Runtime.evaluate, with side effects refused, a 1000 ms evaluation
// timeout and the answer stringified and cut to 16385 characters.
TEST_F(ScriptOpsTest, EvalSendsOneReadOnlyEvaluationOfTheWrappedText) {
  auto outcomes = run(
      [](const Json& c) {
        return std::vector<Json>{reply_to(c, {{"result", {{"type", "string"}, {"value", "2"}}}})};
      },
      {action::Eval{" 1+1"}});
  // The browser's string "2" is JSON text that the op parses, so the outcome holds the number 2,
  // not the string.
  EXPECT_EQ(outcomes, std::vector<std::string>{R"({"value":2})"});
  ASSERT_EQ(log.methods(), std::vector<std::string>{"Runtime.evaluate@A"});
  // The text goes in unchanged, leading space included, between two newlines, so a trailing //
  // comment in it cannot swallow the closing parentheses.
  EXPECT_EQ(log.seen[0]["params"],
            Json::parse(R"j({"expression":"(JSON.stringify((\n 1+1\n)) ?? 'null').slice(0, 16385)",
                            "returnByValue":true,"silent":true,"throwOnSideEffect":true,
                            "timeout":1000})j"));
}

// Only a main-frame navigation to a different address counts as a new document: the same address,
// a fragment change within the document and a child frame's navigation all leave the answer
// standing.
TEST_F(ScriptOpsTest, OnlyANewDocumentDuringTheEvaluationVoidsItsAnswer) {
  struct Case {
    const char* name;
    std::vector<Json> before_reply;
    Json reply;
    std::string outcome;
  };
  const Json value = {{"result", {{"type", "string"}, {"value", "\"x\""}}}};
  const Json side_effect = {{"result", {{"type", "object"}}},
                            {"exceptionDetails",
                             {{"text", "Uncaught"},
                              {"exception", {{"description", "EvalError: Possible side-effect"}}}}}};
  Json same_document = {{"method", "Page.navigatedWithinDocument"},
                        {"params", {{"frameId", "F"}, {"url", "http://a.test/#part"}}},
                        {"sessionId", "A"}};
  Json child_frame = {{"method", "Page.frameNavigated"},
                      {"params", {{"frame", {{"id", "G"}, {"parentId", "F"}, {"url", "http://c.test/"}}}}},
                      {"sessionId", "A"}};
  // In "new document wins over the exception" the reply carries an exception, yet the page-changed
  // error is reported instead of the exception's description.
  const Case cases[] = {
      {"nothing happens", {}, value, R"({"value":"x"})"},
      {"new document", {main_frame_navigated("http://b.test/")}, value, "error: " + std::string(kPageChanged)},
      {"new document wins over the exception", {main_frame_navigated("http://b.test/")}, side_effect,
       "error: " + std::string(kPageChanged)},
      {"same address again", {main_frame_navigated("http://a.test/")}, value, R"({"value":"x"})"},
      {"within the document", {same_document}, value, R"({"value":"x"})"},
      {"a child frame", {child_frame}, value, R"({"value":"x"})"},
      {"exception", {}, side_effect, "error: EvalError: Possible side-effect"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tab address is reset each round because the state is shared across rounds and a "new
    // document" case moves it to b.test, which would change what "same address again" compares
    // against.
    state.tabs[0].url = "http://a.test/";
    auto outcomes = run(
        [&](const Json& command) {
          // The events go out ahead of the reply, so the op sees them while its evaluation is
          // still outstanding.
          std::vector<Json> out = c.before_reply;
          out.push_back(reply_to(command, c.reply));
          return out;
        },
        {action::Eval{"'x'"}});
    EXPECT_EQ(outcomes, std::vector<std::string>{c.outcome});
  }
}

// The first State finds no screenshot and captures one; its data then sets hasFrame, so the second
// State skips the capture and only runs the scroll probe.
TEST_F(ScriptOpsTest, StateCapturesOnlyWithoutAFrameAndReportsThePosition) {
  auto outcomes = run(
      [](const Json& c) {
        // The capture gets image data; every other command, here only the scroll probe, gets the
        // short-page metrics.
        if (c["method"] == "Page.captureScreenshot")
          return std::vector<Json>{reply_to(c, {{"data", "iVBOR"}})};
        return std::vector<Json>{reply_to(c, short_page_metrics())};
      },
      {action::State{}, action::State{}});
  const std::string report =
      R"({"hasFrame":true,"notice":"Starting Chrome…","position":{"atBottom":true,"atTop":true,)"
      R"("scrollHeight":500,"scrollY":0,"viewportHeight":800},"url":"http://a.test/",)"
      R"("viewport":{"height":800,"width":1280}})";
  // Both reports are identical: the notice still holds the session's starting status, and the
  // position comes from short_page_metrics.
  EXPECT_EQ(outcomes, (std::vector<std::string>{report, report}));
  EXPECT_EQ(log.methods(), (std::vector<std::string>{"Page.captureScreenshot@A", "Runtime.evaluate@A",
                                                     "Runtime.evaluate@A"}));
  EXPECT_EQ(log.seen[0]["params"], Json::parse(R"({"format":"png"})"));
  // The captured data is stored on the session, which is what reports hasFrame true and stops the
  // second capture.
  EXPECT_EQ(state.latest_screenshot, "iVBOR");
}

// A capture that never gets a reply is dropped after about 300 ms without failing the op, and a
// probe answered with an exception leaves the position out of the report.
TEST_F(ScriptOpsTest, AnUnansweredCaptureIsGivenUpAfter300MsAndAFailedProbeDropsThePosition) {
  const auto started = Clock::now();
  auto outcomes = run(
      [](const Json& c) {
        // An empty list sends nothing back, so the capture waits with no reply at all.
        if (c["method"] == "Page.captureScreenshot") return std::vector<Json>{};
        Json thrown = {{"exceptionDetails", {{"text", "Uncaught"}}}};
        return std::vector<Json>{reply_to(c, thrown)};
      },
      {action::State{}});
  const auto took = Clock::now() - started;
  // At least 300 ms shows the capture was waited on; under 1500 ms shows the op did not wait out
  // its 3000 ms step deadline.
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(1500));
  ASSERT_EQ(outcomes.size(), 1u);
  Json state_result = Json::parse(outcomes[0]);
  // With the capture given up, no screenshot is stored, so hasFrame stays false.
  EXPECT_EQ(state_result["hasFrame"], Json(false));
  EXPECT_FALSE(state_result.contains("position"));
  EXPECT_EQ(log.methods(),
            (std::vector<std::string>{"Page.captureScreenshot@A", "Runtime.evaluate@A"}));
}

TEST_F(ScriptOpsTest, NavigateShowsItsStatusWhileTheCommandIsOutAndClearsItAfter) {
  std::vector<std::optional<std::string>> status_seen;
  // Records the session status at the moment each command reaches the browser, that is, while the
  // navigation is outstanding.
  auto respond = [&](const Json& c) {
    status_seen.push_back(state.status);
    if (c["params"]["url"] == "https://b.test/")
      return std::vector<Json>{reply_to(c, {{"frameId", "F"}, {"loaderId", "L"}})};
    return std::vector<Json>{reply_to(c, {{"frameId", "F"}, {"errorText", "net::ERR_NAME_NOT_RESOLVED"}})};
  };
  action::Navigate ok;
  ok.url = " B.test ";
  action::Navigate unreachable;
  unreachable.url = "http://nowhere.test/";
  // An errorText in the reply fails the navigation before any wait or snapshot, as the log holds
  // only the two Page.navigate commands.
  unreachable.snapshot = true;
  auto outcomes = run(respond, {ok, unreachable});
  EXPECT_EQ(outcomes, (std::vector<std::string>{
                          R"({"dispatched":true})",
                          "error: navigation failed: net::ERR_NAME_NOT_RESOLVED"}));
  EXPECT_EQ(status_seen, (std::vector<std::optional<std::string>>{
                             "Opening https://b.test/", "Opening http://nowhere.test/"}));
  // The status is cleared after both the successful and the failed navigation.
  EXPECT_EQ(state.status, std::nullopt);
  EXPECT_EQ(log.methods(), (std::vector<std::string>{"Page.navigate@A", "Page.navigate@A"}));
}

// With a snapshot requested, navigate waits for a main-frame new document that arrives after its
// reply, whether it lands on the requested address or elsewhere; one that arrives before the reply
// is ignored and the op runs out of time.
TEST_F(ScriptOpsTest, NavigateSettlesOnANewDocumentAfterTheReplyOrOnTheTargetAddress) {
  struct Case {
    const char* name;
    std::vector<Json> before_reply;
    std::vector<Json> after_reply;
    std::string url;  // of the settled result; empty: the op times out
  };
  const Case cases[] = {
      {"redirected elsewhere", {}, {main_frame_navigated("http://b.test/landing")},
       "http://b.test/landing"},
      {"the target address", {}, {main_frame_navigated("http://b.test/")}, "http://b.test/"},
      // The generation is saved only once the reply is in.
      {"a new document before the reply does not count",
       {main_frame_navigated("http://b.test/landing")}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.tabs[0].url = "http://a.test/";
    log.seen.clear();
    auto respond = [&](const Json& command) {
      // The snapshot's accessibility tree is answered with no nodes, enough for the result to
      // carry a snapshot key.
      if (command["method"] == "Accessibility.getFullAXTree")
        return std::vector<Json>{reply_to(command, {{"nodes", Json::array()}})};
      // Order of delivery: the case's early events, then the reply, then its late events.
      std::vector<Json> out = c.before_reply;
      out.push_back(reply_to(command, {{"frameId", "F"}}));
      out.insert(out.end(), c.after_reply.begin(), c.after_reply.end());
      return out;
    };
    action::Navigate request;
    request.url = "http://b.test/";
    request.snapshot = true;
    // A 400 ms deadline keeps the timing-out case short.
    auto outcomes = run(respond, {request}, milliseconds(400));
    ASSERT_EQ(outcomes.size(), 1u);
    if (c.url.empty()) {
      EXPECT_EQ(outcomes[0], "error: navigate timed out before the page settled");
      // When the op times out it never asks for the accessibility tree.
      EXPECT_EQ(log.methods(), std::vector<std::string>{"Page.navigate@A"});
      continue;
    }
    Json settled = Json::parse(outcomes[0]);
    EXPECT_EQ(settled["navigated"], Json(true));
    EXPECT_EQ(settled["url"], Json(c.url));
    EXPECT_TRUE(settled.contains("snapshot")) << settled;
    EXPECT_EQ(log.methods(),
              (std::vector<std::string>{"Page.navigate@A", "Accessibility.getFullAXTree@A"}));
  }
}

}  // namespace
}  // namespace vorn
