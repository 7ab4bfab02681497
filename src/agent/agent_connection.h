#pragma once

// One agent connection: reads newline-terminated JSON request lines, hands
// each to the session loop and writes the one reply line that comes back.

#include <chrono>
#include <cstddef>
#include <memory>

#include "agent/agent_request.h"
#include "agent/write_reply.h"
#include "support/queue.h"

namespace vorn {

inline constexpr size_t kMaxLineBytes = 65536;  // the longest accepted line, "\n" included
inline constexpr size_t kLineReadCap = kMaxLineBytes + 1;
inline constexpr size_t kReadBufferBytes = 8192;
inline constexpr std::chrono::milliseconds kLineIdleTimeout{60000};
inline constexpr std::chrono::milliseconds kHandoffTimeout{2000};

// The time limits of the agent socket; tests shorten them.
struct AgentLimits {
  std::chrono::milliseconds line_idle = kLineIdleTimeout;  // per line, counted afresh
  std::chrono::milliseconds handoff = kHandoffTimeout;     // for room on the request channel
  std::chrono::milliseconds reply_write = kReplyWriteTimeout;
  std::chrono::milliseconds accept_retry{100};  // pause after a transient accept error
};

// The request channel: capacity 1, so one request waits while the session
// works on another; waiting connections get room in the order they asked.
using RequestQueue = Queue<AgentRequest>;

// Serves one connection until its stream ends, a line breaks the framing
// rules, a reply cannot be written, or the task is aborted. Never throws
// except to unwind an abort.
awaitable<void> serve_agent_connection(AgentStream stream, std::shared_ptr<RequestQueue> requests,
                                       AgentLimits limits);

}  // namespace vorn
