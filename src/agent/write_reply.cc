/*
 * Sends one reply line over the agent's local socket under a deadline, turning a timeout and a
 * write error into distinct failures.
 */
#include "agent/write_reply.h"

#include <string>

#include <boost/asio/write.hpp>

#include "agent/reply.h"

namespace vorn {

namespace {

awaitable<error_code> write_all(AgentStream& stream, const std::string& bytes) {
  auto [ec, n] = co_await asio::async_write(stream, asio::buffer(bytes), use_nothrow);
  co_return ec;
}

}  // namespace

awaitable<Status> write_reply(Json reply, AgentStream& stream, std::chrono::milliseconds limit) {
  std::string line = format_reply_line(reply);
  auto ec = co_await with_deadline(write_all(stream, line), deadline_after(limit));
  // An empty outcome means the deadline passed before the write finished; otherwise the inner code
  // tells success from failure.
  if (!ec) co_return Error("timed out writing the reply");
  if (*ec) co_return Error("could not write the reply").caused_by(*ec);
  co_return ok_status();
}

}  // namespace vorn
