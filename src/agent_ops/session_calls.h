#pragma once

// The session core's operations that page actions call directly, beyond the
// deadline-bounded calls of cdp_call.h.

#include <cstddef>
#include <cstdint>
#include <string>

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

class CdpConnection;
class RequestBlocker;

// Handles one browser message that no call waits for (events, replies
// nobody awaits), updating the session state; may itself send commands.
// Fails with "Chrome's tab closed or crashed", with "Chrome could not
// configure the new tab ({method}): {error}", or when a command it sends
// cannot be written.
awaitable<Status> handle_cdp_message(Json message, SessionState& session,
                                     CdpConnection& connection, const RequestBlocker& blocker,
                                     const Viewport& viewport);

// Writes one command on the current page's session and yields its id without
// waiting for any reply and without a deadline check. Fails only when the
// command cannot be written.
awaitable<Result<std::uint64_t>> send_cdp(CdpConnection& connection, std::string method,
                                          Json params);

// Makes tab `index` (< number of tabs) the current one and activates it with
// `viewport`; the reference table is reset. On failure the switch stays.
awaitable<Status> select_tab(SessionState& session, CdpConnection& connection, std::size_t index,
                             Viewport viewport);

}  // namespace vorn
