#pragma once

// The private Unix-domain socket through which an agent drives the browser:
// its path checks, the accept loop and the guard that tears it all down.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/agent_connection.h"
#include "support/error.h"
#include "support/task.h"

namespace vorn {

inline constexpr size_t kMaxAgentConnections = 8;

// Owns the bound socket; the session loop takes requests from `requests()`.
// Releasing it (drop_agent_socket, or destruction) aborts the accept loop and
// with it every connection, removes the socket file if it is still a socket,
// and closes the request channel, dropping requests not yet taken.
class AgentSocket {
 public:
  AgentSocket(AgentSocket&&) noexcept = default;
  AgentSocket& operator=(AgentSocket&& other) noexcept;
  ~AgentSocket() { release(); }

  // The path as given; its directory is the pane's session directory.
  const std::string& socket_path() const { return socket_path_; }
  RequestQueue& requests() { return *requests_; }

 private:
  friend Result<AgentSocket> bind_agent_socket(const asio::any_io_executor&, std::string, AgentLimits);
  AgentSocket(std::string path, std::shared_ptr<RequestQueue> requests, TaskHandle accept_task)
      : socket_path_(std::move(path)), requests_(std::move(requests)), accept_task_(std::move(accept_task)) {}
  void release();

  std::string socket_path_;
  std::shared_ptr<RequestQueue> requests_;  // null once released or moved from
  TaskHandle accept_task_;
};

// Checks the path (absolute, in a directory that is no symlink and grants
// nothing to group or others), binds and listens there, and starts the accept
// loop on `ex`. Does not suspend. A file already at the path is not replaced.
Result<AgentSocket> bind_agent_socket(const asio::any_io_executor& ex, std::string socket_path,
                                      AgentLimits limits = {});

void drop_agent_socket(AgentSocket socket);

// The parent directory of `path` as a path: none for "/" and "", "" for a bare
// file name, trailing "/" and "/." components ignored.
std::optional<std::string> parent_path(std::string_view path);

using AgentListener = asio::local::stream_protocol::acceptor;

// The accept loop: serves up to kMaxAgentConnections at once, more clients
// waiting in the listen backlog. Ends only when accepting fails for good or
// the task is aborted; either way it aborts its connections and closes the
// request channel (requests already in it can still be taken).
awaitable<void> serve_agent_socket(AgentListener listener, std::shared_ptr<RequestQueue> requests,
                                   AgentLimits limits);

}  // namespace vorn
