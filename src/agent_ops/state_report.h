#pragma once

// The state op and the small report builders other ops share: the problem
// summary, download entries, the scroll position and status codes as text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// How long the state op gives a screenshot when the session holds none.
inline constexpr auto kStateCaptureLimit = milliseconds(300);

// The page-side probe behind scroll_metrics, byte for byte.
extern const std::string_view kScrollMetricsExpression;

// The state op: where the session stands, with a snapshot when "snapshot" or
// "since" asks for one, and "position" when the scroll probe answered.
awaitable<Result<Json>> run_state(const action::State& request, SessionState& session,
                                  StepContext& ctx);

// {"url","viewport","hasFrame","notice"} and, when they apply, "exploring",
// "blocked", "problems" (with its tail) and "downloads". `width` and
// `height` give way to the emulated viewport when one is set. Sends nothing.
Json state_report(const SessionState& session, std::uint32_t width, std::uint32_t height);

// The current tab's {"console","network"} counts (and "tail", its problem
// lines oldest first, when asked), or nothing when both counts are 0.
std::optional<Json> tail_json(const SessionState& session, bool with_tail);

// Sets object["problems"] to tail_json's summary when there is one.
void problems_json(const SessionState& session, Json& object, bool with_tail);

// {"bytes","filename","state"}; the guid stays private.
Json download_json(const DownloadRecord& download);

// {"atBottom","atTop","scrollHeight","scrollY","viewportHeight"} of the
// current page, or the evaluation's failure.
awaitable<Result<Json>> scroll_metrics(SessionState& session, StepContext& ctx);

// The scroll position from the probe's parsed answer; a member that is
// missing, fractional or beyond 64 bits reads as 0.
Json scroll_position_json(const Json& metrics);

// A response status in decimal, or "no response".
std::string status_text(std::optional<std::int64_t> status);

}  // namespace vorn
