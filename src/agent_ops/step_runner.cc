#include "agent_ops/step_runner.h"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched
// new/delete pair when it inlines a small coroutine into a larger one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <string>
#include <string_view>
#include <utility>

#include "agent_ops/eval_op.h"
#include "agent_ops/inspect_op.h"
#include "agent_ops/navigate.h"
#include "agent_ops/pointer_actions.h"
#include "agent_ops/press.h"
#include "agent_ops/state_report.h"
#include "agent_ops/typing.h"

namespace vorn {

namespace {

Error not_available(std::string_view op) {
  return Error(std::string(op) + " is not available yet");
}

// The snapshot with the current tab's URL and, when the page has had any,
// the counts of its console problems and failed requests.
awaitable<Result<Json>> inspect(action::Inspect action, SessionState& session, StepContext& ctx) {
  auto snapshot = co_await fetch_ax_tree(session, ctx, std::move(action.options));
  if (!snapshot) co_return snapshot;
  if (session.current >= session.tabs.size()) co_return Error("Chrome's tab closed or crashed");
  const TabState& tab = session.tabs[session.current];
  (*snapshot)["url"] = tab.url;
  if (tab.problem_count > 0 || tab.failed_count > 0) {
    Json problems = Json::object();
    problems["console"] = tab.problem_count;
    problems["network"] = tab.failed_count;
    (*snapshot)["problems"] = std::move(problems);
  }
  co_return snapshot;
}

}  // namespace

Viewport step_viewport(const SessionState& session, const StepContext& ctx) {
  if (session.emulated_viewport) {
    return Viewport{session.emulated_viewport->first, session.emulated_viewport->second};
  }
  return ctx.viewport;
}

awaitable<Result<Json>> run_step(Action action, SessionState& session, StepContext& ctx) {
  // No exploration can be running yet, so there is never an act to gate or
  // record.
  co_return co_await execute_action(std::move(action), session, ctx);
}

awaitable<Result<Json>> execute_action(Action action, SessionState& session, StepContext& ctx) {
  if (Clock::now() >= ctx.deadline) co_return Error("agent request timed out");
  // The last tab went away during an earlier step of this request.
  if (session.current >= session.tabs.size()) co_return Error("Chrome's tab closed or crashed");
  const Viewport viewport = step_viewport(session, ctx);
  switch (action.index()) {
    case 0: co_return co_await run_state(std::get<action::State>(action), session, ctx);
    case 1: co_return co_await inspect(std::get<action::Inspect>(std::move(action)), session, ctx);
    case 2: co_return not_available("screenshot");
    case 3: co_return co_await run_hover(std::get<action::Hover>(action), session, ctx, viewport);
    case 4: co_return co_await run_navigate(std::get<action::Navigate>(action), session, ctx);
    case 5: co_return co_await run_click(std::get<action::Click>(action), session, ctx, viewport);
    case 6: co_return co_await run_type(std::get<action::Type>(action), session, ctx);
    case 7: co_return co_await run_press(std::get<action::Press>(action), session, ctx, viewport);
    case 8: co_return not_available("scroll");
    case 9: co_return not_available("wait");
    case 10: co_return co_await run_eval(std::get<action::Eval>(action), session, ctx);
    case 11: co_return not_available("read");
    case 12: co_return not_available("assert");
    case 13: co_return not_available("fill");
    case 14: co_return not_available("upload");
    case 15: co_return co_await run_drag(std::get<action::Drag>(action), session, ctx, viewport);
    case 16: co_return not_available("tabs");
    case 17: co_return not_available("network");
    case 18: co_return not_available("emulate");
    case 19: co_return not_available("evidence");
    case 20: co_return not_available("replay");
    case 21: co_return not_available("cookies");
    case 22: co_return not_available("storage");
    case 23: co_return not_available("expect");
    case 24: co_return not_available("explore");
    default:
      // close is answered by the session loop, refused in batches and skipped
      // by replay; reaching here is a fault of the program.
      co_return Error("internal error: close reached the action executor");
  }
}

}  // namespace vorn
