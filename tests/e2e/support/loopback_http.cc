#include "e2e/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vorn::test {

LoopbackHttp::LoopbackHttp(std::map<std::string, HttpResponse> routes)
    : routes_(std::move(routes)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zero-initialised, so sin_port is 0 and bind takes a free port, which getsockname then writes
  // back into addr for port_.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Made before the thread starts, since serve() polls it from its first pass.
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  // Any nonzero count makes the eventfd readable, which ends serve(); joining before the closes
  // keeps the thread off closed descriptors.
  uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
  ::close(listener_);
}

std::string LoopbackHttp::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttp::requested() const {
  std::lock_guard lock(mutex_);
  return requested_;
}

bool LoopbackHttp::was_requested(const std::string& path) const {
  auto paths = requested();
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// One request per connection; the reply closes it. Connections are served
// side by side: the browser opens speculative connections that send nothing
// for a while, and one of them must not hold up the request on another.
void LoopbackHttp::serve() {
  std::map<int, std::string> heads;  // open connections and what they sent so far
  for (;;) {
    // Rebuilt each pass because connections come and go; wake sits at index 0 and the listener at
    // 1, so connections start at 2.
    std::vector<pollfd> fds = {{wake_, POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& entry : heads) fds.push_back({entry.first, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents != 0) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) heads[fd];
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      std::string& head = heads[fd];
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n > 0) head.append(buf, static_cast<size_t>(n));
      // The 64 KiB cap still answers a head that never reaches its blank line.
      bool complete = head.find("\r\n\r\n") != std::string::npos || head.size() >= 65536;
      if (complete) respond(fd, head);
      // A read of 0 or an error closes the connection with no reply.
      if (complete || n <= 0) {
        ::close(fd);
        heads.erase(fd);
      }
    }
  }
  for (const auto& entry : heads) ::close(entry.first);
}

void LoopbackHttp::respond(int fd, const std::string& head) {
  std::string path;
  // The path is the text between the first two spaces: "GET /a.html HTTP/1.1" gives "/a.html";
  // with no second space it runs to the end of the head.
  if (auto sp = head.find(' '); sp != std::string::npos) {
    path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
  }
  {
    std::lock_guard lock(mutex_);
    // Recorded before the route lookup, so paths answered with 404 appear too.
    requested_.push_back(path);
  }
  std::string reply;
  if (auto it = routes_.find(path); it != routes_.end()) {
    reply = "HTTP/1.1 200 OK\r\nContent-Type: " + it->second.content_type +
            "\r\nContent-Length: " + std::to_string(it->second.body.size()) + "\r\n" +
            it->second.extra_headers + "Connection: close\r\n\r\n" + it->second.body;
  } else {
    reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  // Loops over partial writes and gives up on the first failed one.
  for (size_t sent = 0; sent < reply.size();) {
    ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace vorn::test
