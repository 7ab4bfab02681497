#pragma once

// The few calls page actions make into the session core and page scripting
// beyond the deadline-bounded calls of cdp_call.h. The session core provides
// `send_cdp` and `select_tab`, page scripting provides `evaluate`; until they
// are in, the definitions beside this header fail plainly.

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

// Writes one command on the current page's session and yields its id without
// waiting for any reply and without a deadline check. Fails only when the
// command cannot be written.
awaitable<Result<std::uint64_t>> send_cdp(CdpConnection& connection, std::string method,
                                          Json params);

// Makes tab `index` (< number of tabs) the current one and activates it with
// `viewport`; the reference table is reset. On failure the switch stays.
awaitable<Status> select_tab(SessionState& session, CdpConnection& connection, std::size_t index,
                             Viewport viewport);

// Runs `expression` in the current page with "Runtime.evaluate" and yields
// its value (null when none). Fails with the call's error, with "page changed
// during evaluation; retry on the current page" when the document was
// replaced meanwhile, or with the page's exception text.
awaitable<Result<Json>> evaluate(SessionState& session, StepContext& ctx, std::string expression,
                                 std::uint32_t timeout_ms, bool read_only);

}  // namespace vorn
