#pragma once

// Every action an agent sends runs as one step: a single request, each step
// of a batch, each replayed step.

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// Runs one action (never close) under the context's deadline. A failure's
// top-level message is what the agent is shown; it ends only the step.
awaitable<Result<Json>> run_step(Action action, SessionState& session, StepContext& ctx);

// The executor behind run_step: refuses once the deadline has passed ("agent
// request timed out", nothing sent), picks the step viewport and dispatches
// on the action's kind.
awaitable<Result<Json>> execute_action(Action action, SessionState& session, StepContext& ctx);

// The viewport pointer and scroll ops measure against: the emulated one when
// set, else the session viewport.
Viewport step_viewport(const SessionState& session, const StepContext& ctx);

}  // namespace vorn
