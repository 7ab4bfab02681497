/*
 * Asks the browser for a PNG of the viewport through the deadline-bounded call, then keeps the
 * returned base64 text on the session before yielding it.
 */
#include "agent_ops/capture_latest_png.h"

#include <utility>

#include "agent_ops/cdp_call.h"

namespace vorn {

awaitable<Result<std::string>> capture_latest_png(SessionState& session, StepContext& ctx) {
  Json params = {{"format", "png"}};
  auto reply =
      co_await cdp_call_with_deadline(session, ctx, "Page.captureScreenshot", std::move(params));
  if (!reply) co_return std::move(reply).error();
  const Json& result = *reply;
  // Only a string "data" is accepted, and it is stored exactly as the browser sent it, without
  // decoding.
  if (!result.is_object() || !result.contains("data") || !result["data"].is_string())
    co_return Error("Chrome returned no screenshot");
  session.latest_screenshot = result["data"].get<std::string>();
  co_return *session.latest_screenshot;
}

}  // namespace vorn
