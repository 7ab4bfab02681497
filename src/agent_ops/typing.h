#pragma once

// The type op: focus an element by reference or selector (no scrolling, no
// hit test), optionally clear it with ctrl+a and Backspace, and insert the
// text as one input.

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// {"dispatched":true}, with "ref" for a selector target. A document replaced
// between the start of the op and the focus reply fails the op before any
// key is sent.
awaitable<Result<Json>> run_type(const action::Type& type, SessionState& session,
                                 StepContext& ctx);

}  // namespace vorn
