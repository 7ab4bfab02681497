#include "main/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_socket.h"
#include "agent_ops/normalize_url.h"
#include "browser/browser_process.h"
#include "browser/cdp_connection.h"
#include "browser/chrome_binary.h"
#include "browser/devtools_endpoint.h"
#include "browser/filter_lists.h"
#include "browser/launch.h"
#include "browser/request_blocker.h"
#include "main/cdp_startup.h"
#include "main/cli.h"
#include "main/session_loop.h"
#include "main/stop_signals.h"
#include "support/async.h"
#include "support/error.h"

namespace vorn {

namespace {

// From the command line to a connected, attached browser, then the session.
// Each step runs only when the earlier ones succeeded; what a failed step
// leaves behind is released by the destructors, newest first: the browser
// (killed, reaped, throwaway profile removed), then the agent socket, then
// the request blocker.
awaitable<Status> async_main(int argc, char** argv) {
  auto executor = co_await asio::this_coro::executor;
  // From here on SIGINT and SIGTERM end the run through the usual releases.
  const StopSignals stop(executor);
  // 2. A refused command line, help and version end the process inside the parser.
  Args args = parse_args(argc, argv);

  // 3. The start URL, as the browser will show it.
  std::optional<std::string> start_url;
  if (args.url) {
    auto normalized = normalize_url(*args.url);
    if (!normalized) co_return std::move(normalized).error();
    start_url = std::move(*normalized);
  }
  // 4. Naming any list pauses requests for the blocker, even empty lists.
  const bool blocking = !args.filters.empty();
  // 5. The lists' texts, all read before anything else starts; the request
  // blocker is built from them.
  auto filter_texts = read_filter_lists(args.filters);
  if (!filter_texts) co_return std::move(filter_texts).error();
  // 6. Built once; read-only from here on.
  const RequestBlocker blocker = build_block_engine(std::move(*filter_texts));
  // 7. The agent socket is bound and accepting before the browser is looked
  // for. Declared before the browser, its guard is released after it.
  auto agent_socket = bind_agent_socket(co_await asio::this_coro::executor, args.agent_socket);
  if (!agent_socket) co_return std::move(agent_socket).error();

  // 8. and 9. Finding and launching hold the thread (the launch runs `ps`
  // and may pause 250 ms); an agent connecting meanwhile is served after.
  auto chrome = find_chrome_binary(args.chrome);
  if (!chrome) co_return std::move(chrome).error();
  auto browser = launch_chrome(*chrome, args.profile);
  if (!browser) co_return std::move(browser).error();
  // 10. The endpoint, within 8 s of the launch.
  auto devtools_url = co_await stop.unless_stopped(
      wait_devtools_endpoint_until(*browser, deadline_after(kDevToolsEndpointLimit)));
  if (!devtools_url) co_return std::move(devtools_url).error();

  // 11. The WebSocket, within 8 s of finding the endpoint.
  auto websocket = co_await stop.unless_stopped(
      connect_to_chrome(std::move(*devtools_url), deadline_after(kCdpCallLimit)));
  if (!websocket) co_return std::move(websocket).error();
  // 12. The connection owns the browser from here on.
  auto connection = std::make_unique<CdpConnection>(executor, std::move(*websocket),
                                                    std::move(*browser));
  // 13. and 14. The first page, attached in flat mode.
  auto attached = co_await stop.unless_stopped(attach_first_page(*connection));
  if (!attached) co_return attached;

  // 15. The session.
  // A signal ends the session like any session error.
  Status ended = co_await run_session(std::move(start_url), std::move(*agent_socket), *connection,
                                      blocker, args.agent_eval, blocking, &stop);

  // 16. and 17. Closing: the browser gets 2 s to exit, then the WebSocket and
  // the browser process are released.
  co_await close_and_release(std::move(connection));
  co_return ended;
}

}  // namespace

int start_runtime(int argc, char** argv) {
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
    // The loop creates its I/O readiness and timer machinery on first use;
    // a timer forces that now, so a failure is reported as the runtime's.
    asio::steady_timer warm_up(*io);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 101;
  }
  std::optional<Status> result;
  asio::co_spawn(*io, async_main(argc, argv), [&](std::exception_ptr ep, Status s) {
    if (ep) {
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        s = Error("internal error").caused_by(e.what());
      }
    }
    result = std::move(s);
  });
  io->run();
  if (!result || result->ok()) return 0;
  std::fputs(format_error_report(result->error()).c_str(), stderr);
  return 1;
}

}  // namespace vorn
