/*
 * Implements the type op. It resolves one target to a backend node, focuses it with DOM.focus,
 * optionally clears it with ctrl+a then Backspace, and inserts the text with one Input.insertText
 * call. The page generation is read at the start, so a document change before the focus reply is
 * caught. After focus succeeds, each later failure is passed on as it is.
 */
#include "agent_ops/typing.h"

#include <optional>
#include <string>
#include <utility>

#include "agent/ref_table.h"
#include "agent_ops/cdp_call.h"
#include "agent_ops/element_resolution.h"
#include "agent_ops/input_activity.h"
#include "main/key_input.h"

namespace vorn {

awaitable<Result<Json>> run_type(const action::Type& type, SessionState& session,
                                 StepContext& ctx) {
  // Read first, so a new document at any point up to the focus reply counts.
  const std::uint64_t generation = session.page_generation;
  // Both set, or both missing, is refused before anything is sent.
  if (type.ref.has_value() == type.selector.has_value()) {
    co_return Error("type needs exactly one of ref or selector");
  }

  std::uint64_t node = 0;
  std::optional<std::string> minted;
  if (type.selector) {
    auto found = co_await query_selector_node(session, ctx, *type.selector);
    if (!found) co_return std::move(found).error();
    node = *found;
    // A selector target gets a ref minted for its node, which the result returns as "ref".
    minted = ref_for_backend_node(session.refs, node);
  } else {
    auto found = lookup_ref(session.refs, *type.ref);
    if (!found) co_return std::move(found).error();
    node = *found;
  }

  Json focus_params = {{"backendNodeId", node}};
  auto focused = co_await cdp_call_with_deadline(session, ctx, "DOM.focus", std::move(focus_params));
  // A changed generation means a new document arrived during the focus call, so the node may
  // belong to the old page. That case and a rejected focus both get the same message.
  if (!focused || session.page_generation != generation) {
    co_return Error(type.selector
                        ? "selector target is no longer focusable; inspect the page again"
                        : "ref is no longer focusable; inspect the page again");
  }

  touch_current_tab(session);
  if (type.clear) {
    for (std::string_view name : {"ctrl+a", "backspace"}) {
      // Dereferencing the lookup relies on both names being known key names.
      auto pressed = co_await dispatch_key_press(ctx.connection, *press_key_for_name(name));
      if (!pressed) co_return std::move(pressed).error();
    }
  }
  // Empty text sends no insert, so with clear unset the op only focuses the element.
  if (!type.text.empty()) {
    Json insert_params = {{"text", type.text}};
    auto inserted = co_await cdp_call_with_deadline(session, ctx, "Input.insertText",
                                                    std::move(insert_params));
    if (!inserted) co_return std::move(inserted).error();
  } else if (type.clear) {
    // A round trip after the keys, so their effect is in before the reply.
    auto metrics = co_await cdp_call_with_deadline(session, ctx, "Page.getLayoutMetrics",
                                                   Json::object());
    if (!metrics) co_return std::move(metrics).error();
  }

  Json result = {{"dispatched", true}};
  if (minted) result["ref"] = *minted;
  co_return result;
}

}  // namespace vorn
