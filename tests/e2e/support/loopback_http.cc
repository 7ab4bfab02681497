#include "e2e/support/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vorn::test {

LoopbackHttp::LoopbackHttp(std::map<std::string, HttpResponse> routes)
    : routes_(std::move(routes)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 64);
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttp::~LoopbackHttp() {
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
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

// One request per connection; the reply closes it.
void LoopbackHttp::serve() {
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<size_t>(n));
    }
    std::string path;
    if (auto sp = head.find(' '); sp != std::string::npos) {
      path = head.substr(sp + 1, head.find(' ', sp + 1) - sp - 1);
    }
    {
      std::lock_guard lock(mutex_);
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
    for (size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    ::close(fd);
  }
}

}  // namespace vorn::test
