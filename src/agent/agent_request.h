#pragma once

// What a connection hands to the session loop for one request line.

#include <variant>
#include <vector>

#include "agent/action.h"
#include "support/json.h"
#include "support/one_shot.h"

namespace vorn {

// A line holding one action (any JSON value but an array).
struct SingleRequest {
  Action action;
};

// A line holding a JSON array, of any length: the batch runner checks its size.
struct BatchRequest {
  std::vector<Action> actions;
};

using RequestBody = std::variant<SingleRequest, BatchRequest>;

// Reads the typed body from a parsed request line; the first action that fails
// to read decides the message.
Result<RequestBody> read_request_body(const Json& value);

// One request on its way to the session loop. The session either sends the
// whole reply envelope on `reply` exactly once or drops `reply` unsent (the
// agent is then told the request was cancelled). `written` completes once the
// connection's attempt to write the reply has ended, whatever its outcome.
struct AgentRequest {
  RequestBody body;
  Json raw;  // the parsed line, as the journal keeps it
  OneShotSender<Json> reply;
  OneShotReceiver<std::monostate> written;
};

}  // namespace vorn
