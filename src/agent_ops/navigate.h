#pragma once

// The navigate op: sends the current tab to an address typed by the agent.
// Without snapshot options it answers as soon as the browser accepted the
// navigation; with them it waits until the tab reached the new document (the
// settle wait) and answers an inspection of it.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

inline constexpr auto kSettleTimeout = std::chrono::seconds(10);
// The longest single wait for a browser message between two settle tests.
inline constexpr auto kSettleSlice = milliseconds(100);

awaitable<Result<Json>> run_navigate(const action::Navigate& request, SessionState& session,
                                     StepContext& ctx);

// Whether a request asks for a snapshot: "snapshot", "since", a nonempty
// "query" or "limit"; "format" and "interactive" alone do not.
bool snapshot_wanted(bool snapshot, const InspectOptions& options);

// "navigation failed: {errorText}" when the Page.navigate reply reports one.
Status navigation_outcome(const Json& reply);

enum class SettleCheck { kSettled, kTimedOut, kWaiting };

// One settle test: timed out at or after `settle_deadline`; else settled
// when the document was replaced since `saved_generation` or the current
// tab shows `target_url` byte for byte.
SettleCheck settle_check(const SessionState& session, std::uint64_t saved_generation,
                         std::string_view target_url, Deadline now, Deadline settle_deadline);

// Waits until settle_check settles, handing every browser message that
// arrives meanwhile to the event handler. Fails with "navigate timed out
// before the page settled", the connection's or the handler's error.
awaitable<Status> settle_wait(SessionState& session, StepContext& ctx, std::string target_url,
                              Clock::duration timeout = kSettleTimeout);

// "{scheme}://{host}[:{port}]/" of the current tab's URL, "about:blank" when
// it does not parse; a scheme's default port is left out.
std::string origin_text(const SessionState& session);

}  // namespace vorn
