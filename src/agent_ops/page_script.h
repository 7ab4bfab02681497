#pragma once

// Running JavaScript in the current page. Every primitive refuses a value
// that belongs to a document replaced while it ran: the event handler raises
// `page_generation` during the wait, and the value is dropped with
// "page changed during evaluation; retry on the current page".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

inline constexpr std::size_t kMaxExceptionChars = 250;
inline constexpr std::size_t kMaxJsonOutputBytes = 16384;
inline constexpr std::uint32_t kReadOnlyTimeoutMs = 1000;

// Side effects forbidden: the browser refuses the expression itself (and
// promises are not awaited). Writable: promises are awaited.
enum class ScriptMode { kReadOnly, kWritable };

// Runs `expression` with "Runtime.evaluate"; yields its value by value, null
// when it has none. Fails with the call's error, the generation guard's
// message or the page's exception text.
awaitable<Result<Json>> evaluate(std::string expression, std::uint32_t timeout_ms, ScriptMode mode,
                                 SessionState& session, StepContext& ctx);

// Runs `function_declaration` with the node `object_id` as `this` and
// `arguments` as its arguments, with "Runtime.callFunctionOn"; results as
// evaluate.
awaitable<Result<Json>> call_function_on(SessionState& session, StepContext& ctx,
                                         std::string object_id, std::string function_declaration,
                                         std::vector<Json> arguments);

// Evaluates `expression` read-only, has the page serialise its value as JSON
// text and reads it back. Fails also with "expression did not return JSON",
// "expression output exceeds 16 KiB" or the JSON reader's message.
awaitable<Result<Json>> eval_json(std::string_view expression, SessionState& session,
                                  StepContext& ctx);

// The pure steps of the above, shared and tested on their own.

// The "Runtime.evaluate" parameters.
Json evaluate_params(std::string expression, std::uint32_t timeout_ms, ScriptMode mode);

// The "Runtime.callFunctionOn" parameters: each argument becomes {"value": v}.
Json call_function_params(std::string object_id, std::string function_declaration,
                          std::vector<Json> arguments);

// What a finished evaluation yields, given the call's outcome and the
// document generation before and after it.
Result<Json> finish_evaluation(Result<Json> reply, std::uint64_t generation_before,
                               std::uint64_t generation_after);

// The message of a CDP "exceptionDetails" object, at most 250 characters.
std::string exception_text(const Json& exception_details);

// The expression eval_json runs: `expression` turned into its JSON text, or
// the text null when it has no JSON form.
std::string json_text_expression(std::string_view expression);

// eval_json's reading of the page's answer.
Result<Json> read_json_text(const Json& value);

}  // namespace vorn
