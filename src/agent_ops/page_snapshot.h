#pragma once

// The accessibility snapshot of the current page, as the observing ops take
// it: the inspection result object ("snapshot", the listing or difference).

#include "agent/request_records.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Fails with the CDP call's error or when the document was replaced while
// the tree was fetched; nothing is stored then.
awaitable<Result<Json>> take_page_snapshot(SessionState& session, StepContext& ctx,
                                           InspectOptions options);

}  // namespace vorn
