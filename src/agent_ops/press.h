#pragma once

// The press op: one named key or chord, or a step back or forward through
// the current tab's history.

#include <cstddef>
#include <cstdint>
#include <variant>

#include "agent/action.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// What a history step does, decided from the "Page.getNavigationHistory"
// reply and the tab list.
struct HistoryJump {
  std::int64_t entry_id;  // for "Page.navigateToHistoryEntry"
};
struct TabSwitch {
  std::size_t index;
};
struct StayPut {};
using HistoryMove = std::variant<HistoryJump, TabSwitch, StayPut>;

// Fails with "Chrome did not report the history index" when the reply has no
// integer "currentIndex".
Result<HistoryMove> plan_history_step(const Json& history, std::size_t current_tab,
                                      std::size_t tab_count, int delta);

// Goes `delta` (-1 or +1) through the current tab's history without waiting
// for the page. When there is no such entry, or it is about:blank (where a
// popup's history starts), the neighbouring tab in that direction becomes
// current instead, activated with `viewport`; when there is none, nothing
// happens.
awaitable<Status> history_step(SessionState& session, StepContext& ctx, int delta,
                               Viewport viewport);

// {"dispatched":true}, or "unknown key; see vorn-agent schema" before
// anything is sent.
awaitable<Result<Json>> run_press(const action::Press& press, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport);

}  // namespace vorn
