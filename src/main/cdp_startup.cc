/*
 * Carries start-up from a DevTools WebSocket URL to a session on the browser's first page, and
 * closes the browser at the end of the run. connect_to_chrome opens the socket under a deadline.
 * attach_first_page asks the connection for the target list, picks a page with first_page_target
 * and stores the session ID of a flat attach on the connection. close_and_release gives the
 * browser two seconds to close and then destroys the connection.
 */
#include "main/cdp_startup.h"

namespace vorn {

namespace {

constexpr milliseconds kCloseLimit{2000};

}  // namespace

awaitable<Result<std::unique_ptr<WebSocket>>> connect_to_chrome(std::string url, Deadline deadline) {
  // The outer result is empty when the deadline passes first. Otherwise it holds connect's own
  // result, which can still be an error.
  auto connected = co_await with_deadline(WebSocket::connect(std::move(url)), deadline);
  if (!connected) co_return Error("timed out connecting to Chrome");
  if (!*connected) {
    co_return Error("could not connect to Chrome DevTools").caused_by(std::move(*connected).error());
  }
  // Two dereferences: one through the deadline wrapper, one through connect's Result.
  co_return std::move(**connected);
}

Result<std::string> first_page_target(const Json& targets) {
  Error no_tab("Chrome did not create an initial tab");
  if (!targets.is_object()) return no_tab;
  auto infos = targets.find("targetInfos");
  if (infos == targets.end() || !infos->is_array()) return no_tab;
  for (const Json& info : *infos) {
    if (!info.is_object()) continue;
    auto type = info.find("type");
    if (type == info.end() || *type != "page") continue;
    auto id = info.find("targetId");
    if (id == info.end() || !id->is_string()) return no_tab;
    return id->get<std::string>();
  }
  return no_tab;
}

awaitable<Status> attach_first_page(CdpConnection& connection) {
  auto targets = co_await connection.call_cdp("Target.getTargets", Json::object());
  if (!targets) co_return std::move(targets).error();
  auto target = first_page_target(*targets);
  if (!target) co_return std::move(target).error();
  Json params = {{"flatten", true}, {"targetId", std::move(*target)}};
  auto attached = co_await connection.call_cdp("Target.attachToTarget", std::move(params));
  if (!attached) co_return std::move(attached).error();
  const Json& result = *attached;
  // find is only called on an object. A non-object result maps to end() and gets the same "missing
  // session ID" error.
  auto session = result.is_object() ? result.find("sessionId") : result.end();
  if (session == result.end() || !session->is_string()) co_return Error("missing session ID");
  connection.set_session_id(session->get<std::string>());
  co_return ok_status();
}

awaitable<void> close_and_release(std::unique_ptr<CdpConnection> connection) {
  // Whatever happens is ignored: releasing the process kills a browser that
  // did not exit in time.
  (void)co_await with_deadline(connection->close_browser(), deadline_after(kCloseLimit));
  connection.reset();
}

}  // namespace vorn
