/*
 * Binds a Unix stream socket inside a private directory and runs an accept loop that serves each
 * connection as its own task, up to kMaxAgentConnections at a time. All connections share one
 * request queue of capacity 1. AgentSocket owns the socket path, the queue and the accept task.
 * release() aborts the accept task, unlinks the socket file, closes the queue and drains it.
 * Whenever the accept loop ends, AcceptLoopExit aborts its connection tasks and closes the queue.
 */
#include "agent/agent_socket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace vorn {

namespace {

error_code last_os_error() { return error_code(errno, boost::system::system_category()); }

// Binds and listens; the descriptor is close-on-exec so a spawned browser
// cannot keep the agent socket open.
Result<int> listen_at(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the NUL byte that ends the path, so the path must be at least one byte
  // shorter than the array.
  if (path.size() >= sizeof addr.sun_path)
    return Error("path must be shorter than " + std::to_string(sizeof addr.sun_path) + " bytes");
  if (path.find('\0') != std::string::npos) return Error("path holds a NUL byte");
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error(last_os_error().message());
  // The length counts the NUL byte after the path; addr{} already zeroed it.
  socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), len) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    Error e(last_os_error().message());
    ::close(fd);
    return e;
  }
  return fd;
}

// Errors after which the next accept may well succeed: a client that gave up,
// a signal, or descriptors or memory running short for a moment.
bool is_transient_accept_error(const error_code& ec) {
  // Only errno values from the system category are compared; errors from any other category end
  // the loop.
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case ECONNABORTED:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return true;
    default:
      return false;
  }
}

// The accept loop's connection tasks; finished ones remove themselves.
struct ConnectionSet {
  explicit ConnectionSet(const asio::any_io_executor& ex) : slot_freed(ex) {}
  std::map<uint64_t, TaskHandle> tasks;
  uint64_t next_id = 0;
  Notifier slot_freed;
};

// Ends the accept loop's share in everything, however the loop ends.
struct AcceptLoopExit {
  std::shared_ptr<ConnectionSet> set;
  std::shared_ptr<RequestQueue> requests;
  ~AcceptLoopExit() {
    // Aborting the remaining connections and closing the queue wakes any connection still waiting
    // for room, which then gets kClosed.
    for (auto& [id, task] : set->tasks) task.abort();
    requests->close();
  }
};

}  // namespace

std::optional<std::string> parent_path(std::string_view path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // For example, "a/b/." becomes "a/b/", and the next pass drops the slash to leave "a/b".
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.remove_suffix(1);
      continue;
    }
    break;
  }
  if (path.empty() || path == "/") return std::nullopt;
  size_t slash = path.rfind('/');
  // For example, "/tmp/s" gives "/tmp", "/s" gives "/", and a bare "s" gives an empty string
  // rather than nullopt.
  if (slash == std::string_view::npos) return std::string();
  std::string_view dir = path.substr(0, slash);
  while (!dir.empty() && dir.back() == '/') dir.remove_suffix(1);
  if (dir.empty()) return std::string("/");
  return std::string(dir);
}

Result<AgentSocket> bind_agent_socket(const asio::any_io_executor& ex, std::string socket_path,
                                      AgentLimits limits) {
  auto dir = parent_path(socket_path);
  if (!dir) return Error("missing agent socket directory");
  struct stat st {};
  if (::lstat(dir->c_str(), &st) != 0)
    return Error("could not read agent socket directory").caused_by(last_os_error());
  // The mask keeps the file-type bits and the group and other permission bits, so only a directory
  // with no group or other access passes: 040700 passes and 040755 fails. lstat does not follow
  // links, so a symlinked directory fails too. front() cannot be reached with an empty path,
  // because parent_path returns nullopt for one.
  if (socket_path.front() != '/' || (st.st_mode & 0170077) != 040000)
    return Error("agent socket needs an absolute path in a private directory (chmod 700)");

  auto fd = listen_at(socket_path);
  if (!fd) return Error("could not bind agent socket " + socket_path).caused_by(std::move(fd).error());
  AgentListener listener(ex);
  error_code ec;
  listener.assign(asio::local::stream_protocol(), *fd, ec);
  // The socket file was already bound at this point, so it is removed along with the descriptor.
  if (ec) {
    ::close(*fd);
    ::unlink(socket_path.c_str());
    return Error("could not bind agent socket " + socket_path).caused_by(ec);
  }

  // Capacity 1: one request waits while the session works on another.
  auto requests = std::make_shared<RequestQueue>(ex, 1);
  TaskHandle accept_task = spawn_task(ex, serve_agent_socket(std::move(listener), requests, limits));
  return AgentSocket(std::move(socket_path), std::move(requests), std::move(accept_task));
}

AgentSocket& AgentSocket::operator=(AgentSocket&& other) noexcept {
  if (this != &other) {
    release();
    socket_path_ = std::move(other.socket_path_);
    requests_ = std::move(other.requests_);
    accept_task_ = std::move(other.accept_task_);
  }
  return *this;
}

void AgentSocket::release() {
  if (!requests_) return;
  accept_task_.abort();
  struct stat st {};
  // The path is unlinked only if it is still a socket, and lstat does not follow a symlink placed
  // there.
  if (::lstat(socket_path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(socket_path_.c_str());
  // Requests not yet taken are dropped: their connections answer that the
  // request was cancelled; those still waiting for room learn it is closed.
  requests_->close();
  // Dropping each request that has not been taken destroys its reply sender, so its connection
  // answers that the request was cancelled.
  while (requests_->try_pop()) {
  }
  requests_.reset();
}

// The socket is taken by value, so it is destroyed when this call returns.
void drop_agent_socket(AgentSocket socket) { (void)socket; }

awaitable<void> serve_agent_socket(AgentListener listener, std::shared_ptr<RequestQueue> requests,
                                   AgentLimits limits) {
  auto ex = co_await asio::this_coro::executor;
  auto set = std::make_shared<ConnectionSet>(ex);
  AcceptLoopExit on_exit{set, requests};
  for (;;) {
    while (set->tasks.size() >= kMaxAgentConnections) co_await set->slot_freed.wait_until(kNoDeadline);
    auto [ec, stream] = co_await listener.async_accept(use_nothrow);
    if (ec) {
      // Any other error ends the loop; on_exit then aborts every connection and closes the queue.
      if (!is_transient_accept_error(ec)) co_return;
      asio::steady_timer pause(ex, limits.accept_retry);
      co_await pause.async_wait(use_nothrow);
      continue;
    }
    uint64_t id = set->next_id++;
    // Runs when the connection task finishes: it removes the task's own entry by id and wakes the
    // loop if it is waiting for a free slot.
    auto finished = [set, id] {
      set->tasks.erase(id);
      set->slot_freed.notify_all();
    };
    set->tasks.emplace(id, spawn_task(ex, serve_agent_connection(std::move(stream), requests, limits),
                                      std::move(finished)));
  }
}

}  // namespace vorn
