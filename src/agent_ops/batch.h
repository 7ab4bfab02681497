#pragma once

// Runs a batch request: several actions answered with one reply.

#include <cstddef>
#include <functional>
#include <vector>

#include "agent/agent_request.h"
#include "support/async.h"
#include "support/json.h"

namespace vorn {

inline constexpr size_t kMaxBatchSteps = 20;

// Runs one action under the request's deadline and yields its result value.
using StepRunner = std::function<awaitable<Result<Json>>(Action)>;

// Refuses a batch that is empty, longer than kMaxBatchSteps, holds close,
// replay or explore, or more than one screenshot, before any step runs. Then
// runs the steps one after another and stops at the first that fails. The
// result reports every step: {"completed":N,"results":[{"result":…,"step":n}…]}
// plus {"failed":{"error":…,"step":n}} when a step failed, which is still a
// success for the request. Results carrying "dispatched": true get no entry.
awaitable<Result<Json>> run_batch(std::vector<Action> actions, StepRunner run_step);

}  // namespace vorn
