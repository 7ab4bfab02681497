/*
 * Turns click, hover and drag requests into Input.dispatchMouseEvent commands. Each op first
 * validates its fields with pointer_target or drag_step_count and resolves its target to a point.
 * It then checks every point against the step viewport before any input is sent. A click writes
 * press and release back to back and then awaits both replies; a hover is one awaited move; a drag
 * sends press, moves and release one at a time, each awaited before the next. Each op stamps the
 * current tab's activity just before its first input event.
 */
#include "agent_ops/pointer_actions.h"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched
// new/delete pair when it inlines a small coroutine into a larger one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <utility>

#include "agent/ref_table.h"
#include "agent_ops/cdp_call.h"
#include "agent_ops/element_resolution.h"
#include "agent_ops/input_activity.h"
#include "agent_ops/session_calls.h"

namespace vorn {
namespace {

// A resolved click or hover target: the point, and for a click by selector
// the reference minted for the element.
struct ResolvedTarget {
  ActionPoint point;
  // Set only for a selector target when the caller asks for one; click does, hover does not.
  std::optional<std::string> ref;
};

awaitable<Result<ResolvedTarget>> resolve_target(PointerTarget target, bool mint_ref,
                                                 SessionState& session, StepContext& ctx) {
  // A reference is resolved straight to a point, and no new reference is minted for it.
  if (auto* by_ref = std::get_if<RefTarget>(&target)) {
    auto point = co_await resolve_ref_point(session, ctx, std::move(by_ref->ref));
    if (!point) co_return std::move(point).error();
    co_return ResolvedTarget{*point, std::nullopt};
  }
  if (auto* by_selector = std::get_if<SelectorTarget>(&target)) {
    auto node = co_await query_selector_node(session, ctx, std::move(by_selector->selector));
    if (!node) co_return std::move(node).error();
    // The selector's node goes through resolve_ref_node to get its point.
    auto point = co_await resolve_ref_node(session, ctx, *node);
    if (!point) co_return std::move(point).error();
    std::optional<std::string> ref;
    // Minting happens only after the point resolved, so a target that fails leaves the reference
    // table untouched by this call.
    if (mint_ref) ref = ref_for_backend_node(session.refs, *node);
    co_return ResolvedTarget{*point, std::move(ref)};
  }
  // The other two alternatives returned above, so the variant holds an ActionPoint here.
  co_return ResolvedTarget{std::get<ActionPoint>(target), std::nullopt};
}

Json point_json(ActionPoint p) { return Json{{"x", p.x}, {"y", p.y}}; }

// Sends one drag event and waits for its reply before the next may go.
awaitable<Status> drag_event(Json params, SessionState& session, StepContext& ctx) {
  auto id = co_await send_cdp(ctx.connection, "Input.dispatchMouseEvent", std::move(params));
  if (!id) co_return std::move(id).error();
  // Only the reply's success matters; its content is dropped.
  auto reply = co_await cdp_request(session, ctx, "drag", *id);
  if (!reply) co_return std::move(reply).error();
  co_return ok_status();
}

}  // namespace

Result<PointerTarget> pointer_target(const std::optional<std::string>& ref,
                                     const std::optional<std::string>& selector,
                                     std::optional<double> x, std::optional<double> y,
                                     std::string_view message) {
  // Cases: ref alone, selector alone, or x and y together pass. Ref with a selector or a
  // coordinate, selector with any coordinate, x without y, or no field at all return message.
  const bool any_coordinate = x.has_value() || y.has_value();
  if (ref) {
    if (!selector && !any_coordinate) return PointerTarget(RefTarget{*ref});
  } else if (selector) {
    if (!any_coordinate) return PointerTarget(SelectorTarget{*selector});
  } else if (x && y) {
    return PointerTarget(ActionPoint{*x, *y});
  }
  return Error(std::string(message));
}

Result<std::uint32_t> drag_step_count(const action::Drag& drag) {
  if (!drag.from || !drag.to) return Error("drag needs from and to");
  const std::uint32_t steps = drag.steps.value_or(kDefaultDragSteps);
  // Checked on the value after the default, so an explicit 0 or 26 fails and an absent field gives
  // 8.
  if (steps < 1 || steps > kMaxDragSteps) return Error("drag steps must be in 1..=25");
  return steps;
}

Json mouse_event(std::string_view type, ActionPoint point, int buttons) {
  // buttons is the pressed-button mask: 1 while the left button is held, 0 once it is released.
  Json event = {{"type", type}, {"x", point.x}, {"y", point.y}, {"buttons", buttons}};
  if (type != "mouseMoved") {
    event["button"] = "left";
    event["clickCount"] = 1;
  }
  return event;
}

awaitable<Status> dispatch_click(ActionPoint point, SessionState& session, StepContext& ctx) {
  touch_current_tab(session);
  // The release is written without waiting for the press's reply, so both reach the browser back
  // to back; the replies are then awaited in the order sent.
  auto pressed = co_await send_cdp(ctx.connection, "Input.dispatchMouseEvent",
                                   mouse_event("mousePressed", point, 1));
  if (!pressed) co_return std::move(pressed).error();
  auto released = co_await send_cdp(ctx.connection, "Input.dispatchMouseEvent",
                                    mouse_event("mouseReleased", point, 0));
  if (!released) co_return std::move(released).error();
  auto press_reply = co_await cdp_request(session, ctx, "click", *pressed);
  if (!press_reply) co_return std::move(press_reply).error();
  auto release_reply = co_await cdp_request(session, ctx, "click", *released);
  if (!release_reply) co_return std::move(release_reply).error();
  co_return ok_status();
}

awaitable<Result<Json>> run_click(const action::Click& click, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport) {
  auto target = pointer_target(click.ref, click.selector, click.x, click.y,
                               "click needs exactly one of ref, selector, or both x and y");
  if (!target) co_return std::move(target).error();
  // With mint_ref true, a selector target gets a reference, which is returned as "ref" below.
  auto resolved = co_await resolve_target(std::move(*target), /*mint_ref=*/true, session, ctx);
  if (!resolved) co_return std::move(resolved).error();
  // Checked before any input, so a rejected click sends nothing and leaves the tab's activity
  // stamp as it was.
  if (!inside_viewport(resolved->point, step_viewport)) {
    co_return Error("click is outside the browser viewport");
  }
  auto clicked = co_await dispatch_click(resolved->point, session, ctx);
  if (!clicked) co_return std::move(clicked).error();
  Json result = {{"dispatched", true}};
  if (resolved->ref) result["ref"] = *resolved->ref;
  co_return result;
}

awaitable<Result<Json>> run_hover(const action::Hover& hover, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport) {
  auto target = pointer_target(hover.ref, hover.selector, hover.x, hover.y,
                               "hover needs exactly one of ref, selector, or both x and y");
  if (!target) co_return std::move(target).error();
  // No reference is minted for a hover, even one found by selector.
  auto resolved = co_await resolve_target(std::move(*target), /*mint_ref=*/false, session, ctx);
  if (!resolved) co_return std::move(resolved).error();
  if (!inside_viewport(resolved->point, step_viewport)) {
    co_return Error("hover is outside the browser viewport");
  }
  touch_current_tab(session);
  auto moved = co_await cdp_call_with_deadline(session, ctx, "Input.dispatchMouseEvent",
                                               mouse_event("mouseMoved", resolved->point, 0));
  if (!moved) co_return std::move(moved).error();
  co_return Json{{"dispatched", true}};
}

awaitable<Result<Json>> run_drag(const action::Drag& drag, SessionState& session,
                                 StepContext& ctx, Viewport step_viewport) {
  auto step_count = drag_step_count(drag);
  if (!step_count) co_return std::move(step_count).error();
  const std::uint32_t steps = *step_count;

  // The end is resolved second: scrolling it into view may move the start.
  auto from = co_await resolve_drag_point(session, ctx, *drag.from);
  if (!from) co_return std::move(from).error();
  auto to = co_await resolve_drag_point(session, ctx, *drag.to);
  if (!to) co_return std::move(to).error();
  // Checked before the press, so a rejected drag sends no event.
  if (!inside_viewport(*from, step_viewport) || !inside_viewport(*to, step_viewport)) {
    co_return Error("drag endpoints are outside the browser viewport");
  }

  touch_current_tab(session);
  auto pressed = co_await drag_event(mouse_event("mousePressed", *from, 1), session, ctx);
  if (!pressed) co_return std::move(pressed).error();
  // Moves run for i = 1..steps with the button held. With the default 8 steps, 8 moves go between
  // the press at from and the release at to, 10 events in all.
  for (std::uint32_t i = 1; i <= steps; ++i) {
    auto moved = co_await drag_event(mouse_event("mouseMoved", drag_step_point(*from, *to, i, steps), 1),
                                     session, ctx);
    if (!moved) co_return std::move(moved).error();
  }
  auto released = co_await drag_event(mouse_event("mouseReleased", *to, 0), session, ctx);
  if (!released) co_return std::move(released).error();

  // The result echoes the resolved points and the step count actually used.
  Json dragged = {{"from", point_json(*from)}, {"steps", steps}, {"to", point_json(*to)}};
  co_return Json{{"dragged", std::move(dragged)}};
}

}  // namespace vorn
