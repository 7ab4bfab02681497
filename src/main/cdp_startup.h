#pragma once

// The start-up's steps from the DevTools endpoint to an attached page, and
// the closing of the browser at the end of the run.

#include <memory>
#include <string>

#include "browser/cdp_connection.h"
#include "browser/websocket.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Opens the WebSocket to `url` by `deadline`: "timed out connecting to
// Chrome", or "could not connect to Chrome DevTools" with the client's error.
awaitable<Result<std::unique_ptr<WebSocket>>> connect_to_chrome(std::string url, Deadline deadline);

// The "targetId" of the first target whose "type" is "page" in a
// "Target.getTargets" result; "Chrome did not create an initial tab" when
// there is none or it has no text "targetId" (a later page is never tried).
Result<std::string> first_page_target(const Json& targets);

// Lists the targets and attaches to the first page in flat mode; its
// "sessionId" becomes the connection's session.
awaitable<Status> attach_first_page(CdpConnection& connection);

// Closes the browser within 2 s, ignoring how that goes, then releases the
// connection: the WebSocket first, then the browser process.
awaitable<void> close_and_release(std::unique_ptr<CdpConnection> connection);

}  // namespace vorn
