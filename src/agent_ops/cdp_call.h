#pragma once

// CDP calls made while serving an agent request: bound to the request
// deadline, sent on the current page's session, and while they wait every
// other browser message goes to the session's event handler, so the session
// state stays current and paused requests and dialogs are answered.

#include <cstdint>
#include <optional>
#include <string>

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// What a wait bounded by a deadline yields: nullopt when the deadline came
// first, else a message or the failure to read one.
using CdpWaitResult = std::optional<Result<Json>>;

// Checks the deadline ("agent request timed out"), sends `method` and waits
// for its reply. Yields the reply's "result" (null when absent). Fails with
// "timed out waiting for {method}", "{method}: {error.message}", the event
// handler's failure, or "Chrome disconnected".
awaitable<Result<Json>> cdp_call_with_deadline(SessionState& session, StepContext& ctx,
                                               std::string method, Json params);

// Waits for the reply to command `id`, already sent; `label` names it in the
// messages ("click").
awaitable<Result<Json>> cdp_request(SessionState& session, StepContext& ctx, std::string label,
                                    std::uint64_t id);

// The next browser message, or nullopt once `deadline` has passed.
awaitable<CdpWaitResult> await_cdp_reply(StepContext& ctx, Deadline deadline);

}  // namespace vorn
