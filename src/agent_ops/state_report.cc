/*
 * Builds the state op's JSON answer from the session's held state and two page round trips.
 * run_state first tries a short screenshot capture, then fetches the accessibility snapshot if
 * asked, lays state_report's keys over it and adds "position" from the scroll probe. The builders
 * tail_json, problems_json, download_json and state_report only read the session and send nothing.
 * scroll_position_json turns the probe's answer into edge flags; any number it cannot use as a
 * 64-bit integer counts as 0, so page-supplied values never fail the conversion.
 */
#include "agent_ops/state_report.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "agent_ops/capture_latest_png.h"
#include "agent_ops/explore_status.h"
#include "agent_ops/inspect_op.h"
#include "agent_ops/page_script.h"

namespace vorn {

const std::string_view kScrollMetricsExpression =
    "(() => ({\n"
    "                    scrollY: Math.round(window.scrollY),\n"
    "                    scrollHeight: document.documentElement.scrollHeight,\n"
    "                    viewportHeight: window.innerHeight,\n"
    "                }))()";

namespace {

// Null when current points past the end of the tab list, for example once the last tab has gone;
// callers then report "about:blank" or no problems.
const TabState* current_tab(const SessionState& session) {
  if (session.current >= session.tabs.size()) return nullptr;
  return &session.tabs[session.current];
}

// Reads an integer member: a non-object, a missing key, a non-number, or a value that does not fit
// in int64 all give 0. For example 3.0 gives 3, 1.5 gives 0, and an unsigned 2^64-1 gives 0.
std::int64_t read_i64(const Json& object, const char* key) {
  if (!object.is_object()) return 0;
  auto it = object.find(key);
  if (it == object.end()) return 0;
  if (it->is_number_unsigned()) {
    auto v = it->get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    // 2^63 itself is out of range; -2^63 is the smallest value.
    if (!std::isfinite(d) || d != std::trunc(d) || d >= 9223372036854775808.0 ||
        d < -9223372036854775808.0)
      return 0;
    return static_cast<std::int64_t>(d);
  }
  return 0;
}

}  // namespace

std::optional<Json> tail_json(const SessionState& session, bool with_tail) {
  const TabState* tab = current_tab(session);
  // When both counts are 0 there is nothing to report, so callers add no "problems" key at all
  // rather than zeros.
  if (tab == nullptr || (tab->problem_count == 0 && tab->failed_count == 0)) return std::nullopt;
  Json summary = {{"console", tab->problem_count}, {"network", tab->failed_count}};
  if (with_tail) {
    Json tail = Json::array();
    for (const auto& line : tab->problems) tail.push_back(line);
    summary["tail"] = std::move(tail);
  }
  return summary;
}

void problems_json(const SessionState& session, Json& object, bool with_tail) {
  if (auto summary = tail_json(session, with_tail)) object["problems"] = std::move(*summary);
}

Json download_json(const DownloadRecord& download) {
  return Json{{"bytes", download.received_bytes},
              {"filename", download.suggested_filename},
              {"state", download.state}};
}

Json state_report(const SessionState& session, std::uint32_t width, std::uint32_t height) {
  // The emulated size replaces the arguments, so callers can pass the session viewport every time.
  if (session.emulated_viewport) std::tie(width, height) = *session.emulated_viewport;
  const TabState* tab = current_tab(session);
  Json report = {{"url", tab != nullptr ? tab->url : std::string("about:blank")},
                 {"viewport", {{"height", height}, {"width", width}}},
                 {"hasFrame", session.latest_screenshot.has_value()},
                 {"notice", nullptr}};
  // "notice" is present in every report and stays null unless the session holds a status, so the
  // key can be relied on.
  if (session.status) report["notice"] = *session.status;
  if (session.exploration) report["exploring"] = explore_status_json(*session.exploration);
  if (session.blocking) report["blocked"] = session.blocked_count;
  problems_json(session, report, true);
  if (!session.downloads.empty()) {
    Json downloads = Json::array();
    for (const auto& d : session.downloads) downloads.push_back(download_json(d));
    report["downloads"] = std::move(downloads);
  }
  return report;
}

Json scroll_position_json(const Json& metrics) {
  const std::int64_t scroll_y = read_i64(metrics, "scrollY");
  const std::int64_t scroll_height = read_i64(metrics, "scrollHeight");
  const std::int64_t viewport_height = read_i64(metrics, "viewportHeight");
  // Wide arithmetic: the page controls these numbers.
  const __int128 bottom = static_cast<__int128>(scroll_y) + viewport_height;
  // Each edge allows a pixel of slack. A 3000 px page with an 800 px viewport at scrollY 2199
  // gives bottom 2999, which is at least 3000 - 1, so it counts as atBottom. atTop holds for
  // scrollY 0 or 1.
  return Json{{"atBottom", bottom >= static_cast<__int128>(scroll_height) - 1},
              {"atTop", scroll_y < 2},
              {"scrollHeight", scroll_height},
              {"scrollY", scroll_y},
              {"viewportHeight", viewport_height}};
}

awaitable<Result<Json>> scroll_metrics(SessionState& session, StepContext& ctx) {
  // A failed evaluation is passed back unchanged. run_state treats that failure as leaving
  // "position" out, not as failing the op.
  auto metrics = co_await eval_json(kScrollMetricsExpression, session, ctx);
  if (!metrics) co_return std::move(metrics).error();
  co_return scroll_position_json(*metrics);
}

std::string status_text(std::optional<std::int64_t> status) {
  return status ? std::to_string(*status) : std::string("no response");
}

awaitable<Result<Json>> run_state(const action::State& request, SessionState& session,
                                  StepContext& ctx) {
  if (!session.latest_screenshot) {
    // A screenshot is a convenience here: whatever becomes of it, the
    // report goes on, and "hasFrame" tells the agent whether one is held.
    StepContext capture_ctx{ctx.connection, ctx.blocker, ctx.viewport,
                            std::min(ctx.deadline, Clock::now() + kStateCaptureLimit)};
    // The capture gets the earlier of the step deadline and 300 ms from now, so a slow screenshot
    // cannot use up the rest of the step.
    auto ignored = co_await capture_latest_png(session, capture_ctx);
    (void)ignored;
  }

  Json result = Json::object();
  // Either flag fetches the tree. Unlike the screenshot and the scroll probe, a failed fetch fails
  // the whole op.
  if (request.snapshot || request.options.since) {
    auto snapshot = co_await fetch_ax_tree(session, ctx, request.options);
    if (!snapshot) co_return std::move(snapshot).error();
    result = std::move(*snapshot);
  }

  // The report's keys win over the snapshot's, "url" included.
  Json report = state_report(session, ctx.viewport.width, ctx.viewport.height);
  for (auto& [key, value] : report.items()) result[key] = std::move(value);

  // A failed scroll probe only leaves "position" out; the rest of the result is still returned.
  if (auto position = co_await scroll_metrics(session, ctx)) result["position"] = std::move(*position);
  co_return result;
}

}  // namespace vorn
