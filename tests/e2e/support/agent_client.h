#pragma once

#include <chrono>
#include <string>

namespace vorn::test {

// One agent connection to a vorn agent socket: a JSON line out, a line back.
class AgentClient {
 public:
  // Connects, retrying until the socket exists (at most `limit`); check ok().
  explicit AgentClient(const std::string& socket_path,
                       std::chrono::milliseconds limit = std::chrono::seconds(20));
  ~AgentClient();
  AgentClient(const AgentClient&) = delete;
  AgentClient& operator=(const AgentClient&) = delete;

  bool ok() const { return fd_ >= 0; }
  // Sends `line` plus "\n" and returns the reply line without its "\n";
  // empty when the connection ended first.
  std::string request(const std::string& line);

 private:
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace vorn::test
