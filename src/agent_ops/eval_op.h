#pragma once

// The eval op: the agent's own read-only expression, answered as
// {"value": its JSON value}. Only for panes started with evaluation allowed.

#include <cstddef>
#include <string>
#include <string_view>

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

inline constexpr std::size_t kMaxEvalJsBytes = 4096;

// Runs the expression read-only and answers {"value": …}; the refusals come
// before anything is sent.
awaitable<Result<Json>> run_eval(const action::Eval& request, SessionState& session,
                                 StepContext& ctx);

// The checks made before any browser work, in order: permission, then the
// expression's size.
Status check_eval_request(const action::Eval& request, bool agent_eval);

// The page-side text: the expression's JSON text cut to one byte over the
// limit, so that a cut value is refused by its size rather than misread.
std::string eval_expression(std::string_view js);

// The op's reading of the page's answer: {"value": …}.
Result<Json> read_eval_output(const Json& value);

}  // namespace vorn
