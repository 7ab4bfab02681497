#pragma once

// Turning the agent's names for elements into something input can use: a
// CSS selector into a backend node id, a node or a reference into an action
// point that a hit test has shown to reach the element, a node into the box
// of everything it draws. Every command goes through the deadline-bounded
// calls, so all of it is bounded by the request deadline.

#include <cstdint>
#include <string>
#include <variant>

#include "agent/request_records.h"
#include "agent_ops/geometry.h"
#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"
#include "support/error.h"

namespace vorn {

// At most this many boxes of one element are probed (5 points each).
inline constexpr std::size_t kMaxProbedBoxes = 16;
inline constexpr std::uint32_t kHitTestTimeoutMs = 1000;

// The backend node id of the first element in document order matching
// `selector`, which must hold something besides white space and be at most
// 4096 bytes.
awaitable<Result<std::uint64_t>> query_selector_node(SessionState& session, StepContext& ctx,
                                                     std::string selector);

// Scrolls the node into view, marks it, and tests up to five points of each
// of its first 16 boxes in the page until one reaches it. The marker is
// always removed again. Fails with the resolution messages ("ref is covered,
// disabled, stale, or outside the main frame; inspect again", …) or with the
// first failed command's error.
awaitable<Result<ActionPoint>> resolve_ref_node(SessionState& session, StepContext& ctx,
                                                std::uint64_t backend_node_id);

// resolve_ref_node of the node a reference names.
awaitable<Result<ActionPoint>> resolve_ref_point(SessionState& session, StepContext& ctx,
                                                 std::string ref);

// The form of a drag end: a reference alone, or a point given by both x and
// y; otherwise "drag endpoints need either ref or both x and y".
Result<std::variant<std::string, ActionPoint>> drag_point_form(const DragPoint& point);

// One end of a drag: either a reference alone (resolved as above) or both x
// and y (taken as they are). No viewport test.
awaitable<Result<ActionPoint>> resolve_drag_point(SessionState& session, StepContext& ctx,
                                                  DragPoint point);

// The smallest rectangle holding every content quad of the node; no scroll,
// no hit test. Fails with "element has no visible bounds" when no quad is
// usable.
awaitable<Result<Rect>> content_box(SessionState& session, StepContext& ctx,
                                    std::uint64_t backend_node_id);

}  // namespace vorn
