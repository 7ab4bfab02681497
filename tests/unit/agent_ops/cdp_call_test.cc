/*
 * Tests cdp_call_with_deadline against a scripted fake browser. Each test builds a Script that
 * maps command methods to canned messages, and run() drives the calls inside a StepContext whose
 * deadline is fixed at start. The command log then shows what was actually sent. The cases cover
 * how reply shapes become results or error text, how events that arrive while waiting are still
 * acted on, deadlines checked before and during a call, and a crash of the current tab ending the
 * call.
 */
#include "agent_ops/cdp_call.h"

#include <gtest/gtest.h>

#include "agent_ops/step_runner.h"
#include "browser/request_blocker.h"
#include "unit/main/session_fake_browser.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::CommandLog;

// Flattens a Result into one comparable string: the reply as a JSON line on success, otherwise
// "error: " plus the message, so each outcome is checked with a single string compare.
std::string outcome_text(const Result<Json>& r) {
  return r ? to_json_line(*r) : "error: " + r.error().message();
}

// Each command's reply is chosen by its method; a method listed in `before`
// first gets those messages sent ahead of its reply.
struct Script {
  // Keyed by the exact method string. Only an "id" whose value is the literal text "{id}" is
  // rewritten, so events and stray ids such as -7 or 7.5 pass through untouched.
  std::map<std::string, std::vector<Json>> answers;  // "{id}" in texts is replaced
  std::vector<Json> respond(const Json& command) const {
    auto it = answers.find(command["method"].get<std::string>());
    // An unscripted method gets no messages at all, which is how the deadline test makes a call
    // wait until it times out.
    if (it == answers.end()) return {};
    std::vector<Json> out;
    // Taken by value so the substitution edits a copy, and the stored script can answer later
    // commands with the same method.
    for (Json m : it->second) {
      if (m.contains("id") && m["id"] == "{id}") m["id"] = command["id"];
      out.push_back(std::move(m));
    }
    return out;
  }
};

class CdpCallTest : public ::testing::Test {
 protected:
  // Named "A", the same id run() sets on the connection and the scripted events carry.
  SessionState state = new_session_state("A");
  RequestBlocker blocker;
  Viewport viewport;
  CommandLog log;

  // Runs calls on a step context whose deadline is `limit` away.
  void run(Script script, std::function<awaitable<void>(StepContext&)> body,
           milliseconds limit = milliseconds(3000)) {
    test::run_with_fake_browser(
        log.script([script](const Json& c) { return script.respond(c); }),
        [&](CdpConnection& c) -> awaitable<void> {
          c.set_session_id("A");
          // The deadline is computed once, from Clock::now() plus limit, when the fake browser
          // starts the body; a body may overwrite ctx.deadline afterwards, as the deadline test
          // does.
          StepContext ctx{c, blocker, viewport, Clock::now() + limit};
          co_await body(ctx);
        });
  }
};

TEST_F(CdpCallTest, RepliesBecomeResultsOrTheBrowsersMessage) {
  // Five reply shapes: an error with a message, an error without one, a null error, an id with no
  // result, and an empty result.
  Json no_node = {{"id", "{id}"}, {"error", {{"code", -32000}, {"message", "No node"}}}};
  Json no_message = {{"id", "{id}"}, {"error", {{"code", -32000}}}};
  Json null_error = {{"id", "{id}"}, {"error", nullptr}};
  Json bare = {{"id", "{id}"}};
  Json empty = {{"id", "{id}"}, {"result", Json::object()}};
  Script script{{{"DOM.describeNode", {no_node}}, {"DOM.focus", {no_message}},
                 {"DOM.scroll", {null_error}}, {"Page.stopLoading", {bare}},
                 {"Page.reload", {empty}}}};
  std::vector<std::string> seen;
  run(script, [&](StepContext& ctx) -> awaitable<void> {
    for (const char* m : {"DOM.describeNode", "DOM.focus", "DOM.scroll", "Page.stopLoading", "Page.reload"}) {
      seen.push_back(outcome_text(co_await cdp_call_with_deadline(state, ctx, m, Json::object())));
    }
  });
  // Any "error" key fails the call, even a null one, and the method name prefixes the text;
  // without a message a fixed rejection text is used. A reply with no result yields null, not an
  // error.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "error: DOM.describeNode: No node",
                      "error: DOM.focus: Chrome rejected the command",
                      "error: DOM.scroll: Chrome rejected the command", "null", "{}"}));
  // The first command carries the session id set in run().
  EXPECT_EQ(log.seen[0]["sessionId"], "A");
}

TEST_F(CdpCallTest, MessagesMetWhileWaitingGoToTheEventHandler) {
  Json dialog = {{"method", "Page.javascriptDialogOpening"}, {"params", {{"type", "alert"}}},
                 {"sessionId", "A"}};
  Json negative = {{"id", -7}, {"result", Json::object()}};
  Json fractional = {{"id", 7.5}};
  Json download = {{"method", "Browser.downloadWillBegin"}, {"params", {{"guid", "g"}}}};
  Json reply = {{"id", "{id}"}, {"result", {{"value", 1}}}};
  // Four messages precede the real reply: a dialog event, replies whose ids (-7 and 7.5) match no
  // pending command, and a download event without a sessionId.
  Script script{{{"Runtime.evaluate", {dialog, negative, fractional, download, reply}}}};
  std::string result;
  run(script, [&](StepContext& ctx) -> awaitable<void> {
    result = outcome_text(co_await cdp_call_with_deadline(state, ctx, "Runtime.evaluate", Json::object()));
  });
  // The stray ids neither end the call nor replace its result.
  EXPECT_EQ(result, R"({"value":1})");
  // Only two commands were sent: the evaluate itself and the dialog answer triggered by the event,
  // both on session A.
  EXPECT_EQ(log.methods(), (std::vector<std::string>{"Runtime.evaluate@A",
                                                     "Page.handleJavaScriptDialog@A"}));
  // The download event is recorded although it carries no sessionId.
  EXPECT_EQ(state.downloads.size(), 1u);
}

TEST_F(CdpCallTest, DeadlinesBeforeAndDuringTheCall) {
  std::vector<std::string> seen;
  // With an empty Script the first Page.reload is never answered, so it fails once the 200 ms
  // limit passes.
  run(Script{}, [&](StepContext& ctx) -> awaitable<void> {
    seen.push_back(outcome_text(co_await cdp_call_with_deadline(state, ctx, "Page.reload", Json::object())));
    // Moving the deadline 1 ms into the past makes both later calls fail before anything is sent.
    ctx.deadline = Clock::now() - milliseconds(1);
    seen.push_back(outcome_text(co_await cdp_call_with_deadline(state, ctx, "Page.reload", Json::object())));
    Action press = action::Press{"a"};
    seen.push_back(outcome_text(co_await execute_action(std::move(press), state, ctx)));
  }, milliseconds(200));
  EXPECT_EQ(seen, (std::vector<std::string>{"error: timed out waiting for Page.reload",
                                            "error: agent request timed out",
                                            "error: agent request timed out"}));
  // Only the first Page.reload reached the browser.
  EXPECT_EQ(log.seen.size(), 1u);
}

TEST_F(CdpCallTest, TheCurrentTabCrashingFailsTheCall) {
  // Arrives in place of the reply, so the call ends at once with the crash error instead of
  // running out the deadline.
  Json crash = {{"method", "Inspector.targetCrashed"}, {"params", Json::object()}, {"sessionId", "A"}};
  Script script{{{"Page.reload", {crash}}}};
  std::string result;
  run(script, [&](StepContext& ctx) -> awaitable<void> {
    result = outcome_text(co_await cdp_call_with_deadline(state, ctx, "Page.reload", Json::object()));
  });
  EXPECT_EQ(result, "error: Chrome's tab closed or crashed");
}

}  // namespace
}  // namespace vorn
