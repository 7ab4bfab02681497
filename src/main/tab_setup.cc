/*
 * Enables the CDP domains a tab needs and switches the connection between tabs. prepare_target
 * sends a fixed list of enable commands, and either awaits each reply and then reads the main
 * frame from the frame tree, or only sends them and records each id and method in pending_setup.
 * activate_tab brings the current tab forward, applies the viewport and forgets page-bound state;
 * select_tab first points the connection at another tab.
 */
#include "main/tab_setup.h"

#include <string>
#include <utility>
#include <vector>

namespace vorn {

namespace {

struct SetupCommand {
  const char* method;
  Json params;
};

std::vector<SetupCommand> setup_commands(bool blocking) {
  std::vector<SetupCommand> commands;
  commands.push_back({"Page.enable", Json::object()});
  commands.push_back({"Network.enable", Json::object()});
  commands.push_back({"Network.setBypassServiceWorker", Json{{"bypass", true}}});
  commands.push_back({"Runtime.enable", Json::object()});
  commands.push_back({"Log.enable", Json::object()});
  if (blocking) {
    // This single pattern pauses every request of the tab at the request stage.
    Json pattern = {{"requestStage", "Request"}, {"urlPattern", "*"}};
    Json params = Json::object();
    params["patterns"] = Json::array({pattern});
    commands.push_back({"Fetch.enable", std::move(params)});
  }
  return commands;
}

}  // namespace

awaitable<Status> prepare_target(TabState& tab, CdpConnection& connection, bool send_only,
                                 bool blocking) {
  for (auto& command : setup_commands(blocking)) {
    if (send_only) {
      auto id = co_await connection.send_cdp(command.method, std::move(command.params));
      if (!id) co_return std::move(id).error();
      // Nothing here waits on these replies; each id and method stays in the tab's pending_setup.
      tab.pending_setup.emplace_back(*id, command.method);
    } else {
      auto reply = co_await connection.call_cdp(command.method, std::move(command.params));
      if (!reply) co_return std::move(reply).error();
    }
  }
  // In send-only mode the frame tree is not read, so the tab's main frame stays unset here.
  if (send_only) co_return ok_status();

  auto tree = co_await connection.call_cdp("Page.getFrameTree", Json::object());
  if (!tree) co_return std::move(tree).error();
  // If the reply lacks frameTree.frame, this stays null and adopt_main_frame only clears the logs,
  // which leaves a fresh tab's frame id empty and triggers the error below.
  Json frame;
  if (tree->is_object()) {
    if (auto root = tree->find("frameTree"); root != tree->end() && root->is_object()) {
      if (auto f = root->find("frame"); f != root->end()) frame = *f;
    }
  }
  adopt_main_frame(tab, frame);
  if (tab.main_frame_id.empty()) co_return Error("Chrome did not return a main frame");
  co_return ok_status();
}

Json viewport_metrics_params(std::uint32_t width, std::uint32_t height) {
  Json params = Json::object();
  params["deviceScaleFactor"] = 1;
  params["height"] = height;
  params["mobile"] = false;
  params["width"] = width;
  return params;
}

awaitable<Status> activate_tab(SessionState& session, CdpConnection& connection,
                               Viewport viewport) {
  // Both commands are only sent, not awaited, so only a send failure is reported.
  auto front = co_await connection.send_cdp("Page.bringToFront", Json::object());
  if (!front) co_return std::move(front).error();
  auto metrics = co_await connection.send_cdp("Emulation.setDeviceMetricsOverride",
                                              viewport_metrics_params(viewport.width, viewport.height));
  if (!metrics) co_return std::move(metrics).error();
  ++session.page_generation;
  session.refs.forget_document();
  session.pending_navigation.reset();
  session.status.reset();
  session.latest_screenshot.reset();
  co_return ok_status();
}

awaitable<Status> select_tab(SessionState& session, CdpConnection& connection, std::size_t index,
                             Viewport viewport) {
  session.current = index;
  // at() throws std::out_of_range for an index past the tab list.
  connection.set_session_id(session.tabs.at(index).session_id);
  co_return co_await activate_tab(session, connection, viewport);
}

awaitable<Result<std::uint64_t>> send_cdp(CdpConnection& connection, std::string method,
                                          Json params) {
  co_return co_await connection.send_cdp(std::move(method), std::move(params));
}

}  // namespace vorn
