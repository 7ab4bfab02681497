#pragma once

// A PNG of the current tab's viewport, kept as the session's latest
// screenshot.

#include <string>

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"

namespace vorn {

// Captures the viewport under the request deadline and stores the base64 PNG
// as `latest_screenshot`, replacing the one held. Fails with the call's error
// or "Chrome returned no screenshot" (the held screenshot is kept then).
awaitable<Result<std::string>> capture_latest_png(SessionState& session, StepContext& ctx);

}  // namespace vorn
