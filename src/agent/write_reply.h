#pragma once

#include <chrono>

#include <boost/asio/local/stream_protocol.hpp>

#include "support/async.h"
#include "support/error.h"
#include "support/json.h"

namespace vorn {

using AgentStream = asio::local::stream_protocol::socket;

inline constexpr std::chrono::milliseconds kReplyWriteTimeout{2000};

// Writes `reply` as one compact JSON line ending in "\n", all of it within
// `limit`. Fails when the write fails or the limit passes; the caller then
// closes the connection, since the peer may hold part of a line.
awaitable<Status> write_reply(Json reply, AgentStream& stream,
                              std::chrono::milliseconds limit = kReplyWriteTimeout);

}  // namespace vorn
