/*
 * Sends browser commands and waits for their replies while an agent request is being served.
 * cdp_call_with_deadline sends a command and hands its id to cdp_request. cdp_request reads
 * messages through await_cdp_reply until the one answering that id arrives, and passes every other
 * message to handle_cdp_message so that events are not dropped while it waits. All of this waiting
 * shares the step context's deadline.
 */
#include "agent_ops/cdp_call.h"

#include <utility>

#include "agent_ops/session_calls.h"
#include "browser/cdp_connection.h"

namespace vorn {

namespace {

// The agent-facing text of an error reply: the browser's own "message".
Error rejected(const std::string& label, const Json& reply) {
  // Callers pass only replies that hold "error", so this find never misses.
  const Json& error = *reply.find("error");
  if (error.is_object()) {
    if (auto m = error.find("message"); m != error.end() && m->is_string()) {
      return Error(label + ": " + m->get<std::string>());
    }
  }
  return Error(label + ": Chrome rejected the command");
}

}  // namespace

awaitable<Result<Json>> cdp_call_with_deadline(SessionState& session, StepContext& ctx,
                                               std::string method, Json params) {
  // The deadline is checked before sending, so nothing is written once the request's time is up.
  if (Clock::now() >= ctx.deadline) co_return Error("agent request timed out");
  auto id = co_await ctx.connection.send_cdp(method, std::move(params), ctx.deadline);
  if (!id) co_return std::move(id).error();
  co_return co_await cdp_request(session, ctx, std::move(method), *id);
}

awaitable<Result<Json>> cdp_request(SessionState& session, StepContext& ctx, std::string label,
                                    std::uint64_t id) {
  for (;;) {
    auto next = co_await await_cdp_reply(ctx, ctx.deadline);
    if (!next) co_return Error("timed out waiting for " + label);
    if (!*next) co_return std::move(*next).error();
    Json& message = **next;
    if (is_reply_to(message, id)) {
      if (message.contains("error")) co_return rejected(label, message);
      if (auto result = message.find("result"); result != message.end()) {
        co_return Json(std::move(*result));
      }
      co_return Json(nullptr);
    }
    // Messages that are not this reply are handled in the order they arrive. A handler failure
    // ends the wait with the handler's error, and the reply stays unread.
    auto handled = co_await handle_cdp_message(std::move(message), session, ctx.connection,
                                               ctx.blocker, ctx.viewport);
    if (!handled) co_return std::move(handled).error();
  }
}

awaitable<CdpWaitResult> await_cdp_reply(StepContext& ctx, Deadline deadline) {
  if (Clock::now() >= deadline) co_return std::nullopt;
  co_return co_await ctx.connection.next_event_until(deadline);
}

}  // namespace vorn
