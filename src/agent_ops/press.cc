/*
 * Carries out the press op: a key name is looked up and either typed into the page or, with Alt
 * held, turned into a history step. plan_history_step reads Page.getNavigationHistory's reply and
 * decides whether to jump to a history entry, switch to the neighbouring tab or do nothing.
 * history_step fetches that reply, plans, and carries the move out.
 */
#include "agent_ops/press.h"

#include <optional>
#include <string>
#include <utility>

#include "agent_ops/cdp_call.h"
#include "agent_ops/cdp_values.h"
#include "agent_ops/input_activity.h"
#include "agent_ops/session_calls.h"
#include "main/key_input.h"

namespace vorn {
namespace {

// `index + delta` when that is a valid index below `count`.
std::optional<std::uint64_t> step_index(std::int64_t index, int delta, std::uint64_t count) {
  std::int64_t target = 0;
  // The compiler builtin reports signed overflow instead of letting it happen, as with INT64_MAX +
  // 1.
  if (__builtin_add_overflow(index, delta, &target)) return std::nullopt;
  // Examples: index 0 with delta -1 gives -1, rejected; index 4 with delta 1 and count 5 gives 5,
  // rejected because count is exclusive.
  if (target < 0 || static_cast<std::uint64_t>(target) >= count) return std::nullopt;
  return static_cast<std::uint64_t>(target);
}

}  // namespace

Result<HistoryMove> plan_history_step(const Json& history, std::size_t current_tab,
                                      std::size_t tab_count, int delta) {
  const auto current_index = signed_integer(json_member(history, "currentIndex"));
  if (!current_index) return Error("Chrome did not report the history index");
  const Json* entries = json_member(history, "entries");
  // A missing or non-array entries field counts as zero entries, so no history target exists.
  const std::uint64_t entry_count = entries != nullptr && entries->is_array() ? entries->size() : 0;

  const auto target = step_index(*current_index, delta, entry_count);
  // The tab step uses the same delta, so going back looks at the tab to the left.
  const auto neighbour = step_index(static_cast<std::int64_t>(current_tab), delta, tab_count);
  if (target) {
    const Json& entry = (*entries)[*target];
    if (const auto entry_id = signed_integer(json_member(entry, "id"))) {
      // A popup's history starts at about:blank: going back there means
      // going back to the page that opened it.
      const Json* url = json_member(entry, "url");
      const bool blank = url != nullptr && url->is_string() && *url == "about:blank";
      // Example: currentIndex 1, entries [about:blank, page], delta -1, tab 1 of 2. The target is
      // blank and tab 0 exists, so the plan is TabSwitch{0}. From tab 0 of 2 there is no left tab,
      // so it jumps to the blank entry.
      if (!(neighbour && blank)) return HistoryMove(HistoryJump{*entry_id});
    }
  }
  // Also reached when the target entry has no integer id.
  if (neighbour) return HistoryMove(TabSwitch{static_cast<std::size_t>(*neighbour)});
  return HistoryMove(StayPut{});
}

awaitable<Status> history_step(SessionState& session, StepContext& ctx, int delta,
                               Viewport viewport) {
  auto sent = co_await send_cdp(ctx.connection, "Page.getNavigationHistory", Json::object());
  if (!sent) co_return std::move(sent).error();
  auto history = co_await cdp_request(session, ctx, "Page.getNavigationHistory", *sent);
  if (!history) co_return std::move(history).error();

  // The tab list is read after the wait: it may have changed meanwhile.
  auto move = plan_history_step(*history, session.current, session.tabs.size(), delta);
  if (!move) co_return std::move(move).error();
  if (const auto* jump = std::get_if<HistoryJump>(&*move)) {
    Json params = {{"entryId", jump->entry_id}};
    // Only sent; this function does not wait for the reply to the history jump.
    auto jumped = co_await send_cdp(ctx.connection, "Page.navigateToHistoryEntry",
                                    std::move(params));
    if (!jumped) co_return std::move(jumped).error();
    co_return ok_status();
  }
  if (const auto* tab = std::get_if<TabSwitch>(&*move)) {
    co_return co_await select_tab(session, ctx.connection, tab->index, viewport);
  }
  co_return ok_status();
}

awaitable<Result<Json>> run_press(const action::Press& press, SessionState& session,
                                  StepContext& ctx, Viewport step_viewport) {
  const auto key = press_key_for_name(lower_ascii(press.key));
  if (!key) co_return Error("unknown key; see vorn-agent schema");
  touch_current_tab(session);
  // Alt with ArrowLeft steps back; Alt with any other key steps forward.
  Status done = (key->modifiers & kAlt) != 0
                    ? co_await history_step(session, ctx, key->key == Key::ArrowLeft ? -1 : 1,
                                            step_viewport)
                    : co_await dispatch_key_press(ctx.connection, *key);
  if (!done) co_return std::move(done).error();
  co_return Json{{"dispatched", true}};
}

}  // namespace vorn
