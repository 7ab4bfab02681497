/*
 * Connects to a vorn agent Unix socket and exchanges newline-terminated lines over it. The
 * constructor retries the connection every 20 ms until `limit` runs out and leaves fd_ at -1 if it
 * never connects. request() writes the whole line, then reads into buffer_ until a newline
 * appears. Bytes read past that newline stay in buffer_ for the next call.
 */
#include "e2e/support/agent_client.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace vorn::test {

AgentClient::AgentClient(const std::string& socket_path, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and at most size-1 bytes are copied, so sun_path stays terminated; a longer
  // path is cut short.
  std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
  while (std::chrono::steady_clock::now() < until) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      return;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

AgentClient::~AgentClient() {
  if (fd_ >= 0) ::close(fd_);
}

std::string AgentClient::request(const std::string& line) {
  std::string out = line + "\n";
  for (size_t sent = 0; sent < out.size();) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return, so the test process is not
    // killed by SIGPIPE.
    ssize_t n = ::send(fd_, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return "";
    sent += static_cast<size_t>(n);
  }
  for (;;) {
    // buffer_ is checked before reading, since an earlier read may already hold this reply.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string reply = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return reply;
    }
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return "";
    buffer_.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace vorn::test
