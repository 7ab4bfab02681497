// A whole inspection of a large page through the real vorn binary and its
// agent socket, next to the browser's own time for the accessibility tree
// alone (a headless Chromium of our own, asked over a bare WebSocket whose
// reply is not even parsed), and our share measured in process on that very
// reply: parsing it, filtering, minting references and formatting.
//
//   build/inspect_live_bench [vorn=<next to this program>] [elements=5000] [runs=5]
//                            [chromium=/usr/bin/chromium]

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/inspect.h"
#include "browser/websocket.h"
#include "support/json.h"

extern char** environ;

namespace {

using namespace vorn;
namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

double ms_since(BenchClock::time_point start) {
  return std::chrono::duration<double, std::milli>(BenchClock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Links, buttons, fields, checkboxes, headings, paragraphs and rules in turn,
// about 2.4 accessibility nodes per element as on a real catalogue page; the
// script at the end marks the page parsed.
std::string generate_page(int elements) {
  std::string html = "<!doctype html><title>Generated catalogue</title><body>\n";
  for (int i = 0; i < elements; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 8) {
      case 0: html += "<a href=\"#i" + n + "\">Item " + n + " link</a>\n"; break;
      case 1: html += "<button>Item " + n + " button</button>\n"; break;
      case 2: html += "<input aria-label=\"Item " + n + " field\">\n"; break;
      case 3: html += "<input type=\"checkbox\" aria-label=\"Item " + n + " option\">\n"; break;
      case 4: html += "<h3>Item " + n + " heading</h3>\n"; break;
      case 5: html += "<p>Item " + n + " of the generated catalogue</p>\n"; break;
      case 6: html += "<a href=\"#j" + n + "\">Item " + n + " more</a>\n"; break;
      default: html += "<hr>\n"; break;
    }
  }
  return html + "<script src=\"/ready.js\"></script></body>\n";
}

// One page and an empty script on 127.0.0.1, from a thread of its own.
class PageServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/page"; }
  int ready_count() const { return ready_; }

 private:
  void serve() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string body, type = "text/html";
      if (request.starts_with("GET /page ")) {
        body = page_;
      } else if (request.starts_with("GET /ready.js ")) {
        type = "text/javascript";
        ++ready_;
      }
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                          "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
      for (size_t done = 0; done < reply.size();) {
        ssize_t n = ::send(c, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(c);
    }
  }

  std::string page_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> ready_{0};
  std::thread thread_;
};

bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = BenchClock::now() + limit;
  while (!done()) {
    if (BenchClock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// A line-per-request client of the agent socket.
class AgentLine {
 public:
  bool connect(const std::string& path) {
    return wait_for(
        [&] {
          if (fd_ >= 0) ::close(fd_);
          fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          sockaddr_un addr{};
          addr.sun_family = AF_UNIX;
          std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
          return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        },
        std::chrono::seconds(20));
  }
  ~AgentLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::string request(const std::string& line) {
    const std::string out = line + "\n";
    if (::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "";
    for (;;) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string reply = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return reply;
      }
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return "";
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

// Peak resident memory of a live process, in MB, from /proc.
double peak_rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

struct VornFigures {
  double inspect_ms = 0;
  double peak_mb = 0;
  size_t reply_bytes = 0;
  bool ok = false;
};

VornFigures time_vorn(const std::string& vorn, const PageServer& server, int runs) {
  VornFigures f;
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string socket_path = dir + "/agent.sock";
  const int ready_before = server.ready_count();
  pid_t pid = spawn({vorn, "--agent-socket", socket_path, server.url()});
  AgentLine agent;
  if (pid > 0 && agent.connect(socket_path) &&
      wait_for([&] { return server.ready_count() > ready_before; }, std::chrono::seconds(30))) {
    agent.request(R"({"op":"inspect"})");  // warm-up
    std::vector<double> times;
    std::string reply;
    for (int i = 0; i < runs; ++i) {
      auto start = BenchClock::now();
      reply = agent.request(R"({"op":"inspect"})");
      times.push_back(ms_since(start));
    }
    f.ok = reply.starts_with(R"({"ok":true)");
    if (!f.ok) std::fprintf(stderr, "vorn answered: %.200s\n", reply.c_str());
    f.inspect_ms = median(times);
    f.reply_bytes = reply.size();
    f.peak_mb = peak_rss_mb(pid);
    agent.request(R"({"op":"close"})");
  }
  if (pid > 0) {
    for (int i = 0; i < 300 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return f;
}

// A bare DevTools client: writes a command and reads texts until the one that
// starts as the reply to it, without parsing that reply.
class BareCdp {
 public:
  explicit BareCdp(std::unique_ptr<WebSocket> ws) : ws_(std::move(ws)) {}

  awaitable<std::string> call(std::string method, Json params, std::string session = "") {
    const uint64_t id = ++next_id_;
    Json message = {{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    if (!co_await ws_->write_text(to_json_line(message))) co_return "";
    const std::string head = "{\"id\":" + std::to_string(id) + ",";
    for (;;) {
      auto text = co_await ws_->read_text();
      if (!text || !*text) co_return "";
      if ((*text)->starts_with(head)) co_return std::move(**text);
    }
  }

 private:
  std::unique_ptr<WebSocket> ws_;
  uint64_t next_id_ = 0;
};

struct BrowserFigures {
  double tree_ms = 0;
  std::string reply;  // the last getFullAXTree reply, whole
};

awaitable<BrowserFigures> time_browser(std::string ws_url, const PageServer& server, int runs) {
  BrowserFigures f;
  auto ws = co_await WebSocket::connect(ws_url);
  if (!ws) co_return f;
  BareCdp cdp(std::move(*ws));
  auto targets = parse_json_lenient(co_await cdp.call("Target.getTargets", Json::object()));
  std::string target;
  if (targets) {
    for (const auto& t : (*targets)["result"]["targetInfos"]) {
      if (t.value("type", "") == "page") target = t.value("targetId", "");
    }
  }
  Json attach_params = {{"flatten", true}, {"targetId", target}};
  auto attached = parse_json_lenient(co_await cdp.call("Target.attachToTarget", attach_params));
  if (!attached) co_return f;
  const std::string session = (*attached)["result"].value("sessionId", "");
  const int ready_before = server.ready_count();
  Json navigate = {{"url", server.url()}};
  co_await cdp.call("Page.navigate", navigate, session);
  // A blocking wait is fine: nothing else runs on this loop.
  if (!wait_for([&] { return server.ready_count() > ready_before; }, std::chrono::seconds(30))) {
    co_return f;
  }
  Json depth = {{"depth", 24}};
  co_await cdp.call("Accessibility.getFullAXTree", depth, session);  // warm-up
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = BenchClock::now();
    f.reply = co_await cdp.call("Accessibility.getFullAXTree", depth, session);
    times.push_back(ms_since(start));
  }
  f.tree_ms = median(times);
  co_return f;
}

BrowserFigures run_browser(const std::string& chromium, const PageServer& server, int runs) {
  BrowserFigures f;
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  const fs::path profile = ::mkdtemp(tmpl);
  pid_t pid = spawn({chromium, "--headless", "--no-sandbox", "--disable-gpu",
                     "--remote-debugging-port=0", "--user-data-dir=" + profile.string(),
                     "about:blank"});
  std::string ws_url;
  wait_for(
      [&] {
        std::ifstream in(profile / "DevToolsActivePort");
        std::string port, path;
        if (!std::getline(in, port) || !std::getline(in, path)) return false;
        ws_url = "ws://127.0.0.1:" + port + path;
        return true;
      },
      std::chrono::seconds(20));
  if (pid > 0 && !ws_url.empty()) {
    asio::io_context io(1);
    asio::co_spawn(io, time_browser(ws_url, server, runs),
                   [&](std::exception_ptr e, BrowserFigures got) {
                     if (!e) f = std::move(got);
                   });
    io.run();
  }
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(profile, ec);
  return f;
}

// CPU time of this thread: on a shared machine, waiting for a core is not
// our work.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Our share on the browser's real reply, in CPU time: parse the frame's text,
// then inspect with a fresh reference table (every listed node mints a
// reference).
double our_share_ms(const std::string& frame, int runs, size_t& nodes) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = thread_cpu_ms();
    auto message = parse_json_lenient(frame);
    if (!message) return -1;
    RefTable table;
    Json result = inspect_page(table, (*message)["result"], InspectOptions{});
    times.push_back(thread_cpu_ms() - start);
    nodes = (*message)["result"]["nodes"].size();
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string vorn =
      argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "vorn").string();
  const int elements = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  const std::string chromium = argc > 4 ? argv[4] : "/usr/bin/chromium";

  PageServer server(generate_page(elements));

  VornFigures v = time_vorn(vorn, server, runs);
  if (!v.ok) {
    std::fprintf(stderr, "no inspection from %s\n", vorn.c_str());
    return 1;
  }
  BrowserFigures b = run_browser(chromium, server, runs);
  if (b.reply.empty()) {
    std::fprintf(stderr, "no accessibility tree from %s\n", chromium.c_str());
    return 1;
  }
  size_t nodes = 0;
  const double ours = our_share_ms(b.reply, runs, nodes);

  std::printf("page: %d elements, %zu accessibility nodes, %.2f MB tree reply\n", elements, nodes,
              b.reply.size() / 1e6);
  std::printf("inspect through vorn's socket (median of %d)   %8.1f ms  (%zu byte reply)\n", runs,
              v.inspect_ms, v.reply_bytes);
  std::printf("getFullAXTree alone, bare client (median of %d) %8.1f ms\n", runs, b.tree_ms);
  std::printf("our share in process: parse + inspect (CPU)   %8.1f ms  (%.1f%% of the browser's)\n",
              ours, 100.0 * ours / b.tree_ms);
  std::printf("vorn socket time minus browser time           %8.1f ms\n", v.inspect_ms - b.tree_ms);
  std::printf("vorn peak resident memory (VmHWM)             %8.1f MB\n", v.peak_mb);
  return 0;
}
