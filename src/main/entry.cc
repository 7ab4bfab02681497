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
#include "browser/chrome_binary.h"
#include "browser/devtools_endpoint.h"
#include "browser/filter_lists.h"
#include "browser/launch.h"
#include "main/cli.h"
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
  [[maybe_unused]] const bool blocking = !args.filters.empty();
  // 5. The lists' texts, all read before anything else starts; the request
  // blocker is built from them.
  auto filter_texts = read_filter_lists(args.filters);
  if (!filter_texts) co_return std::move(filter_texts).error();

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
  auto devtools_url =
      co_await wait_devtools_endpoint_until(*browser, deadline_after(kDevToolsEndpointLimit));
  if (!devtools_url) co_return std::move(devtools_url).error();

  co_return Error("connecting to Chrome is not built yet");
}

}  // namespace

int start_runtime(int argc, char** argv) {
  std::optional<asio::io_context> io;
  try {
    io.emplace(1);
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
