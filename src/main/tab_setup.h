#pragma once

// Making a page usable (its CDP domains turned on) and making it the one the
// agent works on. Every command goes to the connection's current session, so
// a caller preparing or activating another page first makes it current there.

#include <cstdint>

#include "agent_ops/session_calls.h"
#include "browser/cdp_connection.h"
#include "main/session_state.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Turns on the page, network, runtime and log events of the connection's
// current page, and request interception when `blocking`. Waiting mode
// (`send_only` false) calls each command in turn within the call limit and
// then reads the main frame from "Page.getFrameTree" ("Chrome did not return
// a main frame" without one). Send-only mode sends them without waiting and
// notes each (id, method) in the tab's `pending_setup`; the event handler
// examines the replies.
awaitable<Status> prepare_target(TabState& tab, CdpConnection& connection, bool send_only,
                                 bool blocking);

// Brings the current page to the front and applies `viewport`, waiting for
// neither reply; once both are written, everything tied to the previous page
// is forgotten (references, snapshots, status line, pending navigation,
// latest screenshot) and the page generation goes up.
awaitable<Status> activate_tab(SessionState& session, CdpConnection& connection,
                               Viewport viewport);

// The parameters of "Emulation.setDeviceMetricsOverride" for a viewport.
Json viewport_metrics_params(std::uint32_t width, std::uint32_t height);

}  // namespace vorn
