// Round trip and pipelined throughput of small requests over the agent
// socket, answered at once by a trivial session on the loop thread. A bare
// blocking echo over a Unix socket pair gives the floor the OS sets, so the
// difference is what the socket path itself adds.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_socket.h"

namespace {

using namespace vorn;
using BenchClock = std::chrono::steady_clock;

constexpr int kRoundTrips = 10000;
constexpr int kPipelined = 10000;
// Requests and replies are newline-delimited, so every request carries its own terminating
// newline.
const std::string kRequest = "{\"op\":\"state\"}\n";

// Owns a blocking descriptor and closes it on destruction. Any failed send or receive aborts the
// process, since a benchmark cannot continue half-connected.
class LineSocket {
 public:
  explicit LineSocket(int fd) : fd_(fd) {}
  ~LineSocket() { ::close(fd_); }
  // send may write only part of the data, so it loops until every byte is out. MSG_NOSIGNAL turns
  // a closed peer into an error return instead of SIGPIPE.
  void send(const std::string& s) {
    for (size_t done = 0; done < s.size();) {
      ssize_t n = ::send(fd_, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }
  // pos_ marks the first unread byte of buf_. Bytes after the returned line stay buffered for the
  // next call, which matters when replies arrive pipelined.
  std::string read_line() {
    for (;;) {
      if (auto nl = buf_.find('\n', pos_); nl != std::string::npos) {
        std::string line = buf_.substr(pos_, nl - pos_);
        pos_ = nl + 1;
        // Once every buffered byte is consumed, the buffer is emptied, so it does not grow across
        // thousands of lines.
        if (pos_ == buf_.size()) buf_.clear(), pos_ = 0;
        return line;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) std::abort();
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
};

int connect_to(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy keeps at most sizeof sun_path - 1 bytes, leaving the zero from the initialisation as
  // terminator.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
  return fd;
}

// Answers each request at once with its raw content. An empty pop ends the session.
awaitable<void> trivial_session(RequestQueue& requests) {
  for (;;) {
    auto request = co_await requests.pop_until(kNoDeadline);
    if (!request) co_return;
    Json reply = {{"ok", true}, {"result", std::move(request->raw)}};
    request->reply.send(std::move(reply));
  }
}

struct Percentiles {
  double median_us, p99_us;
};

Percentiles round_trips(LineSocket& s) {
  std::vector<double> us;
  us.reserve(kRoundTrips);
  for (int i = 0; i < kRoundTrips; ++i) {
    auto t0 = BenchClock::now();
    s.send(kRequest);
    s.read_line();
    us.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
  }
  std::sort(us.begin(), us.end());
  // With 10000 samples, the median is index 5000 and the 99th percentile is index 9900 of the
  // sorted list.
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

double pipelined_per_second(LineSocket& s, int fd) {
  std::string all;
  for (int i = 0; i < kPipelined; ++i) all += kRequest;
  auto t0 = BenchClock::now();
  std::thread writer([&] {
    // The writer gets its own duplicate of the descriptor, because this LineSocket closes its
    // descriptor on destruction and must not close the reader's.
    LineSocket w(::dup(fd));
    w.send(all);
  });
  for (int i = 0; i < kPipelined; ++i) s.read_line();
  double secs = std::chrono::duration<double>(BenchClock::now() - t0).count();
  writer.join();
  return kPipelined / secs;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  std::string dir = ::mkdtemp(tmpl);
  std::string path = dir + "/agent.sock";

  asio::io_context io(1);
  auto bound = bind_agent_socket(io.get_executor(), path);
  if (!bound) {
    std::fprintf(stderr, "bind failed: %s\n", bound.error().message().c_str());
    return 1;
  }
  // Kept in an optional so that it can be destroyed on the loop thread at the end.
  std::optional<AgentSocket> socket(std::move(*bound));
  asio::co_spawn(io, trivial_session(socket->requests()), asio::detached);
  std::thread loop([&] { io.run(); });

  int fd = connect_to(path);
  LineSocket agent(fd);
  round_trips(agent);  // warm-up
  Percentiles ours = round_trips(agent);
  double ours_rate = pipelined_per_second(agent, fd);

  // The floor: a blocking echo thread on a socket pair.
  int pair[2];
  ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
  // The echo thread must answer exactly as many lines as the client sends: two batches of round
  // trips (warm-up and measured) plus the pipelined batch. Any other count leaves one side blocked
  // or aborting.
  std::thread echo([fd = pair[1]] {
    LineSocket s(fd);
    for (int i = 0; i < 2 * kRoundTrips + kPipelined; ++i) s.send(s.read_line() + "\n");
  });
  LineSocket bare(pair[0]);
  round_trips(bare);
  Percentiles floor = round_trips(bare);
  double floor_rate = pipelined_per_second(bare, pair[0]);
  echo.join();

  std::printf("agent socket round trip (%d sequential): median %.1f us, p99 %.1f us\n", kRoundTrips,
              ours.median_us, ours.p99_us);
  std::printf("bare echo round trip    (%d sequential): median %.1f us, p99 %.1f us\n", kRoundTrips,
              floor.median_us, floor.p99_us);
  std::printf("added by the socket path: median %.1f us\n", ours.median_us - floor.median_us);
  std::printf("pipelined (%d requests): agent socket %.0f req/s, bare echo %.0f req/s\n", kPipelined,
              ours_rate, floor_rate);

  // The socket is destroyed on the loop thread, where its asynchronous work runs. loop.join then
  // waits for io.run to run out of work.
  asio::post(io, [&] { socket.reset(); });
  loop.join();
  ::rmdir(dir.c_str());
  return 0;
}
