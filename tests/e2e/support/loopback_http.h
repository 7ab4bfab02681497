#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for fixture pages: serves fixed
// responses by path from a thread of its own and records every path asked.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

struct HttpResponse {
  std::string content_type = "text/html";
  std::string body;
  std::string extra_headers;  // complete header lines, each ending "\r\n"
};

class LoopbackHttp {
 public:
  explicit LoopbackHttp(std::map<std::string, HttpResponse> routes);  // listens at once
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  std::string url(const std::string& path) const;  // http://127.0.0.1:<port><path>
  std::vector<std::string> requested() const;      // the paths asked, in order
  bool was_requested(const std::string& path) const;

 private:
  void serve();
  void respond(int fd, const std::string& head);

  std::map<std::string, HttpResponse> routes_;
  int listener_ = -1;
  int wake_ = -1;  // an eventfd that ends serve()
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace vorn::test
