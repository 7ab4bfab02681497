#pragma once

// Inspection of the current page under the request deadline.

#include "agent/request_records.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Fetches the current page's accessibility tree and inspects it against the
// session's reference table (see inspect_page). Fails with the CDP call's
// error, or with "page changed during inspection; inspect again" when the
// document was replaced while the tree was on its way.
awaitable<Result<Json>> fetch_ax_tree(SessionState& session, StepContext& ctx,
                                      InspectOptions options);

}  // namespace vorn
