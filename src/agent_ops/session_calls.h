#pragma once

// The session core's operations that page actions call directly.

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Handles one browser message that no call waits for (events, replies
// nobody awaits), updating the session state; may itself send commands.
// Fails with "Chrome's tab closed or crashed" or a failure to set up a new tab.
awaitable<Status> handle_cdp_message(Json message, SessionState& session,
                                     CdpConnection& connection, const RequestBlocker& blocker,
                                     const Viewport& viewport);

}  // namespace vorn
