#pragma once

// The ops that move the mouse: click, hover and drag. Each turns its target
// into an action point (by reference, by selector or as given), checks the
// point against the step viewport and sends "Input.dispatchMouseEvent"
// commands to the current page. They do not wait for the page's reaction.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "agent/action.h"
#include "agent_ops/geometry.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

inline constexpr std::uint8_t kDefaultDragSteps = 8;
inline constexpr std::uint8_t kMaxDragSteps = 25;

// How a click or hover names its target; exactly one form is allowed.
struct RefTarget {
  std::string ref;
};
struct SelectorTarget {
  std::string selector;
};
using PointerTarget = std::variant<RefTarget, SelectorTarget, ActionPoint>;

// The target form of the fields, or `message` for any other combination.
Result<PointerTarget> pointer_target(const std::optional<std::string>& ref,
                                     const std::optional<std::string>& selector,
                                     std::optional<double> x, std::optional<double> y,
                                     std::string_view message);

// The step count of a drag ("steps", else 8), once both ends are present:
// "drag needs from and to", "drag steps must be in 1..=25".
Result<std::uint32_t> drag_step_count(const action::Drag& drag);

// The parameters of one "Input.dispatchMouseEvent": "mouseMoved" carries
// only `buttons`; "mousePressed" and "mouseReleased" add the left button and
// a click count of 1.
Json mouse_event(std::string_view type, ActionPoint point, int buttons);

// Presses and releases the left button at `point`: both events are written
// before either reply is awaited (under the label "click").
awaitable<Status> dispatch_click(ActionPoint point, SessionState& session, StepContext& ctx);

// {"dispatched":true}, with "ref" for a selector target.
awaitable<Result<Json>> run_click(const action::Click& click, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport);

// {"dispatched":true} for every target form.
awaitable<Result<Json>> run_hover(const action::Hover& hover, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport);

// {"dragged":{"from":{x,y},"steps":n,"to":{x,y}}}.
awaitable<Result<Json>> run_drag(const action::Drag& drag, SessionState& session,
                                 StepContext& ctx, Viewport step_viewport);

}  // namespace vorn
