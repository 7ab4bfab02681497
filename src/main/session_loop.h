#pragma once

// The session: sets the browser up for downloads and new tabs, prepares and
// activates the first tab, opens the start URL, then serves browser messages
// and agent requests one at a time until the agent closes or the browser
// side fails.

#include <optional>
#include <random>
#include <string>
#include <variant>

#include "agent/agent_request.h"
#include "agent/agent_socket.h"
#include "browser/cdp_connection.h"
#include "browser/request_blocker.h"
#include "main/stop_signals.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

// What one wait of the loop yields: a browser message (or the failure to read
// one), an agent request, or the signal that ends the run.
struct StopRequested {
  Error error;
};
using SessionInput = std::variant<Result<Json>, AgentRequest, StopRequested>;

// Waits for whichever comes first, polling the sources in a random order on
// every wake so neither starves the other. A closed request channel is set
// aside. `stop` may be null.
awaitable<SessionInput> next_session_input(CdpConnection& connection, AgentSocket& socket,
                                           const StopSignals* stop, std::mt19937& coin);

// Runs the session. Success once the agent sent close; otherwise the failure
// that ended it (a set-up command, "Chrome disconnected", the event
// handler's failure, or a stop signal). The session state and then `socket`
// are released before it returns, so the socket file is gone by then.
awaitable<Status> run_session(std::optional<std::string> start_url, AgentSocket socket,
                              CdpConnection& connection, const RequestBlocker& blocker,
                              bool agent_eval, bool blocking, const StopSignals* stop = nullptr);

}  // namespace vorn
