/*
 * Carries out the navigate op. run_navigate normalizes the address and sends Page.navigate. When
 * the request wants a snapshot, it then runs settle_wait, which repeats settle_check while feeding
 * browser messages to the event handler, and inspects the settled page. The shared state is the
 * SessionState: the settle test reads page_generation and the current tab's url, which the handler
 * changes. run_navigate shows the status line only while Page.navigate is in flight.
 */
#include "agent_ops/navigate.h"

#include <algorithm>
#include <utility>

#include "agent_ops/cdp_call.h"
#include "agent_ops/normalize_url.h"
#include "agent_ops/inspect_op.h"
#include "agent_ops/session_calls.h"
#include "support/url.h"

namespace vorn {
namespace {

// Null when the session has no current tab, for example with an empty tab list; callers fall back
// to about:blank.
const TabState* current_tab(const SessionState& session) {
  if (session.current >= session.tabs.size()) return nullptr;
  return &session.tabs[session.current];
}

}  // namespace

bool snapshot_wanted(bool snapshot, const InspectOptions& options) {
  return snapshot || options.since.has_value() || !options.query.empty() ||
         options.limit.has_value();
}

Status navigation_outcome(const Json& reply) {
  if (!reply.is_object()) return ok_status();
  auto it = reply.find("errorText");
  if (it == reply.end() || !it->is_string()) return ok_status();
  return Error("navigation failed: " + it->get<std::string>());
}

SettleCheck settle_check(const SessionState& session, std::uint64_t saved_generation,
                         std::string_view target_url, Deadline now, Deadline settle_deadline) {
  // The deadline is tested first, so a page that settles just as the deadline passes still counts
  // as timed out.
  if (now >= settle_deadline) return SettleCheck::kTimedOut;
  // A replaced document counts as settled whatever its URL, so a page that ends at another address
  // than target_url still settles.
  if (session.page_generation != saved_generation) return SettleCheck::kSettled;
  const TabState* tab = current_tab(session);
  if (tab != nullptr && tab->url == target_url) return SettleCheck::kSettled;
  return SettleCheck::kWaiting;
}

awaitable<Status> settle_wait(SessionState& session, StepContext& ctx, std::string target_url,
                              Clock::duration timeout) {
  const std::uint64_t saved_generation = session.page_generation;
  // Capped by the request deadline so the wait never outlasts the step; with the 10 s default and
  // 3 s left in the step, it waits at most 3 s.
  const Deadline settle_deadline = std::min(Clock::now() + timeout, ctx.deadline);
  for (;;) {
    switch (settle_check(session, saved_generation, target_url, Clock::now(), settle_deadline)) {
      case SettleCheck::kTimedOut:
        co_return Error("navigate timed out before the page settled");
      case SettleCheck::kSettled:
        co_return ok_status();
      case SettleCheck::kWaiting:
        break;
    }
    auto waited =
        co_await await_cdp_reply(ctx, std::min(Clock::now() + kSettleSlice, settle_deadline));
    // No message arrived within the slice; the loop goes back to the test, which is how the
    // deadline is noticed while the browser is quiet.
    if (!waited) continue;  // an empty slice: test again
    if (!*waited) co_return std::move(*waited).error();
    // The handler is what updates page_generation and tab URLs, so the next settle test sees the
    // effect of this message.
    auto handled = co_await handle_cdp_message(std::move(**waited), session, ctx.connection,
                                               ctx.blocker, ctx.viewport);
    if (!handled) co_return std::move(handled).error();
  }
}

awaitable<Result<Json>> run_navigate(const action::Navigate& request, SessionState& session,
                                     StepContext& ctx) {
  auto url = normalize_url(request.url);
  if (!url) co_return std::move(url).error();

  session.status = "Opening " + *url;
  // The network-idle wait counts its quiet time from here.
  if (session.current < session.tabs.size()) session.tabs[session.current].last_activity = Clock::now();

  Json params = {{"url", *url}};
  auto reply = co_await cdp_call_with_deadline(session, ctx, "Page.navigate", std::move(params));
  // The line describes the command in flight; it ends with the call.
  session.status.reset();
  if (!reply) co_return std::move(reply).error();
  if (auto outcome = navigation_outcome(*reply); !outcome) co_return std::move(outcome).error();

  if (!snapshot_wanted(request.snapshot, request.options)) co_return Json{{"dispatched", true}};

  // Waits for the normalized URL, the same text Page.navigate was given.
  if (auto settled = co_await settle_wait(session, ctx, *url); !settled)
    co_return std::move(settled).error();
  auto snapshot = co_await fetch_ax_tree(session, ctx, request.options);
  if (!snapshot) co_return std::move(snapshot).error();

  const TabState* tab = current_tab(session);
  Json result = {{"navigated", true},
                 {"url", tab != nullptr ? tab->url : std::string("about:blank")}};
  // Inspection keys are copied over the navigation keys, so a snapshot key of the same name
  // replaces it.
  for (auto& [key, value] : snapshot->items()) result[key] = std::move(value);
  co_return result;
}

std::string origin_text(const SessionState& session) {
  const TabState* tab = current_tab(session);
  if (tab == nullptr) return "about:blank";
  auto url = parse_url(tab->url);
  if (!url) return "about:blank";
  std::string origin = url->scheme + "://" + url->host;
  if (url->port) origin += ":" + std::to_string(*url->port);
  origin += "/";
  return origin;
}

}  // namespace vorn
