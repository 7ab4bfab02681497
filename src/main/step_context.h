#pragma once

#include "main/session_state.h"
#include "support/async.h"

namespace vorn {

class CdpConnection;
class RequestBlocker;

// What one agent request runs with; every step of a batch shares it. Built
// when the request is taken and dropped once it is answered, so the borrows
// outlive it.
struct StepContext {
  CdpConnection& connection;
  const RequestBlocker& blocker;  // answers paused requests met while waiting
  const Viewport& viewport;       // the session viewport
  Deadline deadline;              // when the request was taken, plus kRequestTimeLimit
};

inline constexpr auto kRequestTimeLimit = std::chrono::seconds(12);

}  // namespace vorn
