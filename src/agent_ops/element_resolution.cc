/*
 * Turns the agent's element names into node ids, points and boxes by chaining DOM commands through
 * cdp_call_with_deadline. query_selector_node yields backend node ids. resolve_ref_node turns one
 * into a point: it scrolls the node into view, pushes it to get a front-end node id, marks it with
 * a one-off attribute, reads its content quads, and runs the page hit-test script over probe
 * points. On every path after the marker is set, the removal is sent. The session's page
 * generation is read at the start and compared at the end. resolve_ref_point and
 * resolve_drag_point look references up first, while content_box only reads quads.
 */
#include "agent_ops/element_resolution.h"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched
// new/delete pair when it inlines a small coroutine into a larger one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <string>
#include <utility>
#include <vector>

#include "agent/ref_table.h"
#include "agent_ops/cdp_call.h"
#include "agent_ops/cdp_values.h"
#include "agent_ops/hit_test_script.h"
#include "agent_ops/page_script.h"
#include "agent_ops/session_calls.h"
#include "support/text.h"

namespace vorn {
namespace {

constexpr std::size_t kMaxSelectorBytes = 4096;

// The marker goes whatever happened before, even past the request deadline
// (the page must keep no trace of the probe): the command is written without
// the deadline check and its reply awaited only until the deadline. Its
// outcome is ignored, since the script has normally removed the marker.
awaitable<void> remove_probe(SessionState& session, StepContext& ctx, std::int64_t node_id,
                             const std::string& attribute) {
  Json params = {{"name", attribute}, {"nodeId", node_id}};
  auto sent = co_await send_cdp(ctx.connection, "DOM.removeAttribute", std::move(params));
  // A failed write leaves no reply to wait for.
  if (!sent) co_return;
  // The reply is awaited through cdp_request so that events arriving meanwhile still reach the
  // session's handler.
  auto removed = co_await cdp_request(session, ctx, "DOM.removeAttribute", *sent);
  (void)removed;
}

// The rectangles of a "DOM.getContentQuads" reply, in order; an entry that
// is not a list counts as an empty one.
std::vector<Rect> quad_rects(const Json& reply, std::size_t limit) {
  std::vector<Rect> rects;
  const Json* quads = json_member(reply, "quads");
  if (quads == nullptr || !quads->is_array()) return rects;
  for (const Json& quad : *quads) {
    // The limit counts kept rectangles only; entries that quad_to_rect refuses are skipped and do
    // not use it up.
    if (rects.size() >= limit) break;
    if (auto rect = quad_to_rect(quad)) rects.push_back(*rect);
  }
  return rects;
}

}  // namespace

awaitable<Result<std::uint64_t>> query_selector_node(SessionState& session, StepContext& ctx,
                                                     std::string selector) {
  // Only the emptiness test trims. The 4096-byte limit applies to the selector as given, white
  // space included.
  if (trim_white_space(selector).empty() || selector.size() > kMaxSelectorBytes) {
    co_return Error("selector must be nonempty and at most 4096 bytes");
  }
  // Depth 0 asks for the root alone; its nodeId is the node the query searches under.
  Json doc_params = {{"depth", 0}};
  auto document = co_await cdp_call_with_deadline(session, ctx, "DOM.getDocument",
                                                  std::move(doc_params));
  if (!document) co_return std::move(document).error();
  const Json* root = json_member(*document, "root");
  const Json* root_id = root != nullptr ? json_member(*root, "nodeId") : nullptr;

  // A missing root id is sent as null rather than refused here, which leaves the outcome to the
  // browser's reply.
  Json query_params = {{"nodeId", root_id != nullptr ? *root_id : Json(nullptr)},
                       {"selector", std::move(selector)}};
  auto query = co_await cdp_call_with_deadline(session, ctx, "DOM.querySelector",
                                               std::move(query_params));
  if (!query) co_return std::move(query).error();
  const auto node_id = non_negative_integer(json_member(*query, "nodeId"));
  // A nodeId of 0 in the reply means nothing matched.
  if (!node_id || *node_id == 0) co_return Error("no element matches the selector");

  Json describe_params = {{"nodeId", *node_id}};
  auto described = co_await cdp_call_with_deadline(session, ctx, "DOM.describeNode",
                                                   std::move(describe_params));
  if (!described) co_return std::move(described).error();
  const Json* node = json_member(*described, "node");
  // The backend id is the key the ref table uses, and it is what the later DOM commands take.
  const auto backend = non_negative_integer(node ? json_member(*node, "backendNodeId") : nullptr);
  if (!backend) co_return Error("selector has no backend node");
  co_return *backend;
}

awaitable<Result<ActionPoint>> resolve_ref_node(SessionState& session, StepContext& ctx,
                                                std::uint64_t backend_node_id) {
  // Taken before any command is sent, so a page change during the probe's round trips is caught
  // below.
  const std::uint64_t generation = session.page_generation;

  Json scroll_params = {{"backendNodeId", backend_node_id}};
  auto scrolled = co_await cdp_call_with_deadline(session, ctx, "DOM.scrollIntoViewIfNeeded",
                                                  std::move(scroll_params));
  if (!scrolled) {
    // The browser's error is kept as the cause beneath the agent-facing message.
    co_return Error("ref is not visible or is stale; inspect again")
        .caused_by(std::move(scrolled).error());
  }

  // Each resolution gets a fresh name, so a marker set or left behind by another resolution never
  // matches this probe.
  const std::string attribute = next_probe_attribute();
  // Pushing nodes to the front end needs the DOM agent to hold a document.
  Json doc_params = {{"depth", 0}};
  auto document = co_await cdp_call_with_deadline(session, ctx, "DOM.getDocument",
                                                  std::move(doc_params));
  if (!document) co_return std::move(document).error();

  // DOM.setAttributeValue takes a front-end nodeId, not a backend id, so the node is pushed to the
  // front end to get one.
  Json push_params = {{"backendNodeIds", Json::array({backend_node_id})}};
  auto pushed = co_await cdp_call_with_deadline(session, ctx, "DOM.pushNodesByBackendIdsToFrontend",
                                                std::move(push_params));
  if (!pushed) co_return std::move(pushed).error();
  const Json* node_ids = json_member(*pushed, "nodeIds");
  const auto node_id = node_ids != nullptr && node_ids->is_array() && !node_ids->empty()
                           ? signed_integer(&(*node_ids)[0])
                           : std::nullopt;
  if (!node_id) co_return Error("ref has no DOM node; inspect again");

  // The value "1" is what the script's selector [attribute="1"] looks for.
  Json mark_params = {{"name", attribute}, {"nodeId", *node_id}, {"value", "1"}};
  auto marked = co_await cdp_call_with_deadline(session, ctx, "DOM.setAttributeValue",
                                                std::move(mark_params));
  if (!marked) co_return std::move(marked).error();

  Json quad_params = {{"backendNodeId", backend_node_id}};
  auto quads = co_await cdp_call_with_deadline(session, ctx, "DOM.getContentQuads",
                                               std::move(quad_params));
  std::vector<Rect> rects;
  // Boxes are capped at kMaxProbedBoxes, so at most 80 points reach the script.
  if (quads) rects = quad_rects(*quads, kMaxProbedBoxes);
  if (!quads || rects.empty()) {
    // The marker is already set at this point, so its removal is sent before either failure
    // returns. A command error takes precedence over the no-box message.
    co_await remove_probe(session, ctx, *node_id, attribute);
    if (!quads) co_return std::move(quads).error();
    co_return Error("ref has no visible box; inspect again");
  }

  const std::vector<ActionPoint> points = probe_points(rects);
  // Writable mode is used because the script removes the marker attribute from the page.
  auto hit = co_await evaluate(hit_test_script(attribute, rects, points), kHitTestTimeoutMs,
                               ScriptMode::kWritable, session, ctx);
  // The removal is sent before the result is read, so it happens on every outcome, including a
  // failed evaluation.
  co_await remove_probe(session, ctx, *node_id, attribute);
  if (!hit) co_return std::move(hit).error();
  // A changed generation means the page moved on while the probe ran, so the point may not belong
  // to what is now shown.
  if (session.page_generation != generation) {
    co_return Error("page changed before the click; inspect again");
  }
  // The script yields [x, y] for a point that reaches the element. null, or any other shape, falls
  // through to the refusal.
  if (hit->is_array() && hit->size() >= 2 && (*hit)[0].is_number() && (*hit)[1].is_number()) {
    co_return ActionPoint{(*hit)[0].get<double>(), (*hit)[1].get<double>()};
  }
  co_return Error("ref is covered, disabled, stale, or outside the main frame; inspect again");
}

awaitable<Result<ActionPoint>> resolve_ref_point(SessionState& session, StepContext& ctx,
                                                 std::string ref) {
  auto node = lookup_ref(session.refs, ref);
  if (!node) co_return std::move(node).error();
  co_return co_await resolve_ref_node(session, ctx, *node);
}

Result<std::variant<std::string, ActionPoint>> drag_point_form(const DragPoint& point) {
  using Form = std::variant<std::string, ActionPoint>;
  const bool any_coordinate = point.x.has_value() || point.y.has_value();
  // For example, a ref with x set is refused, x and y without a ref become a point, x alone is
  // refused, and a ref alone stays a name.
  if (point.ref) {
    if (!any_coordinate) return Form(*point.ref);
  } else if (point.x && point.y) {
    return Form(ActionPoint{*point.x, *point.y});
  }
  return Error("drag endpoints need either ref or both x and y");
}

awaitable<Result<ActionPoint>> resolve_drag_point(SessionState& session, StepContext& ctx,
                                                  DragPoint point) {
  auto form = drag_point_form(point);
  if (!form) co_return std::move(form).error();
  // Given coordinates are returned untouched, with no hit test.
  if (auto* given = std::get_if<ActionPoint>(&*form)) co_return *given;
  co_return co_await resolve_ref_point(session, ctx, std::get<std::string>(std::move(*form)));
}

awaitable<Result<Rect>> content_box(SessionState& session, StepContext& ctx,
                                    std::uint64_t backend_node_id) {
  Json params = {{"backendNodeId", backend_node_id}};
  auto quads = co_await cdp_call_with_deadline(session, ctx, "DOM.getContentQuads",
                                               std::move(params));
  if (!quads) co_return std::move(quads).error();
  // There is no cap here: every usable quad counts toward the box.
  const std::vector<Rect> rects = quad_rects(*quads, SIZE_MAX);
  auto box = bounding_rect(rects);
  // The box is empty when the reply has no "quads" list or none of its entries is eight numbers.
  if (!box) co_return Error("element has no visible bounds");
  co_return *box;
}

}  // namespace vorn
