// A whole inspection of a large page through the real vorn binary and its
// agent socket, next to the browser's own time for the accessibility tree
// alone: the same page of the same browser, asked over a second, bare
// WebSocket whose reply is not even parsed, in turn with vorn so that both
// see the same load. Our share is also measured in process on that very
// reply: parsing it, filtering, minting references and formatting.
//
//   build/inspect_live_bench [vorn=<next to this program>] [elements=5000] [runs=5]

#include <fcntl.h>
#include <malloc.h>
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
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent_line.h"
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

// Starts `args` with our environment but TMPDIR set to `tmp`.
pid_t spawn(const std::vector<std::string>& args, const std::string& tmp) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"TMPDIR=" + tmp};
  for (char** e = environ; *e; ++e) {
    if (!std::string_view(*e).starts_with("TMPDIR=")) env_text.emplace_back(*e);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

using vorn::bench_support::AgentLine;

// Peak resident memory of a live process, in MB, from /proc.
double peak_rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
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

// The DevTools address of the browser that vorn started: its throwaway
// profile is the one "vorn-" directory under our private TMPDIR.
std::string devtools_url(const fs::path& tmp) {
  for (const auto& entry : fs::directory_iterator(tmp)) {
    if (!entry.path().filename().string().starts_with("vorn-")) continue;
    std::ifstream in(entry.path() / "DevToolsActivePort");
    std::string port, path;
    if (std::getline(in, port) && std::getline(in, path)) return "ws://127.0.0.1:" + port + path;
  }
  return "";
}

struct Figures {
  std::vector<double> vorn_ms;   // whole inspect requests through the agent socket
  std::vector<double> tree_ms;   // getFullAXTree alone on the same page
  std::string tree_reply;        // the last of those replies, whole
  std::vector<double> vorn_cpu_ms;  // vorn's own CPU time (all its threads) per inspect
  size_t vorn_reply_bytes = 0;
  double peak_mb = 0;
};

// User plus system CPU time of a live process so far, in ms, from /proc.
double process_cpu_ms(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int i = 3; i < 14; ++i) rest >> field;  // state .. cmajflt
  double utime = 0, stime = 0;
  rest >> utime >> stime;
  return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Alternates one inspect through vorn with one bare getFullAXTree on the
// same page of the same browser, so that both see the same load.
awaitable<bool> measure(std::string ws_url, std::string page_url, pid_t vorn, AgentLine& agent,
                        int runs, Figures& f) {
  auto ws = co_await WebSocket::connect(ws_url);
  if (!ws) co_return false;
  BareCdp cdp(std::move(*ws));
  auto targets = parse_json_lenient(co_await cdp.call("Target.getTargets", Json::object()));
  std::string target;
  if (targets) {
    for (const auto& t : (*targets)["result"]["targetInfos"]) {
      if (t.value("type", "") == "page" && t.value("url", "") == page_url) target = t.value("targetId", "");
    }
  }
  Json attach_params = {{"flatten", true}, {"targetId", target}};
  auto attached = parse_json_lenient(co_await cdp.call("Target.attachToTarget", attach_params));
  if (!attached) co_return false;
  const std::string session = (*attached)["result"].value("sessionId", "");
  Json depth = {{"depth", 24}};
  agent.request(R"({"op":"inspect"})");                              // warm-up
  co_await cdp.call("Accessibility.getFullAXTree", depth, session);  // warm-up
  for (int i = 0; i < runs; ++i) {
    auto start = BenchClock::now();
    const double cpu_start = process_cpu_ms(vorn);
    const std::string reply = agent.request(R"({"op":"inspect"})");
    f.vorn_ms.push_back(ms_since(start));
    f.vorn_cpu_ms.push_back(process_cpu_ms(vorn) - cpu_start);
    if (!reply.starts_with(R"({"ok":true)")) {
      std::fprintf(stderr, "vorn answered: %.200s\n", reply.c_str());
      co_return false;
    }
    f.vorn_reply_bytes = reply.size();
    start = BenchClock::now();
    f.tree_reply = co_await cdp.call("Accessibility.getFullAXTree", depth, session);
    f.tree_ms.push_back(ms_since(start));
    if (f.tree_reply.empty()) co_return false;
  }
  co_return true;
}

bool run_session(const std::string& vorn, const PageServer& server, int runs, Figures& f) {
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  fs::create_directory(dir / "tmp");
  const std::string socket_path = (dir / "agent.sock").string();
  pid_t pid = spawn({vorn, "--agent-socket", socket_path, server.url()}, (dir / "tmp").string());
  AgentLine agent;
  bool ok = false;
  if (pid > 0 && agent.connect(socket_path) &&
      wait_for([&] { return server.ready_count() > 0; }, std::chrono::seconds(30))) {
    const std::string ws_url = devtools_url(dir / "tmp");
    asio::io_context io(1);
    asio::co_spawn(io, measure(ws_url, server.url(), pid, agent, runs, f),
                   [&](std::exception_ptr e, bool done) { ok = !e && done; });
    io.run();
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
  return ok;
}

// CPU time of this thread: on a shared machine, waiting for a core is not
// our work.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Our share on the browser's real reply, in CPU time: parsing the frame's
// text, inspecting with a fresh reference table (every listed node mints a
// reference), and freeing the parsed tree again.
struct Share {
  double parse_ms = 0, inspect_ms = 0, free_ms = 0;
  double total() const { return parse_ms + inspect_ms + free_ms; }
};

Share our_share(const std::string& frame, int runs, size_t& nodes) {
  std::vector<double> parse, inspect, release;
  for (int i = 0; i < runs; ++i) {
    double t0 = thread_cpu_ms();
    auto message = std::make_unique<Result<Json>>(parse_json_lenient(frame));
    double t1 = thread_cpu_ms();
    if (!*message) return {};
    RefTable table;
    Json result = inspect_page(table, (**message)["result"], InspectOptions{});
    double t2 = thread_cpu_ms();
    nodes = (**message)["result"]["nodes"].size();
    const double t3 = thread_cpu_ms();
    message.reset();
    const double t4 = thread_cpu_ms();
    parse.push_back(t1 - t0);
    inspect.push_back(t2 - t1);
    release.push_back(t4 - t3);
  }
  return {median(parse), median(inspect), median(release)};
}

}  // namespace

int main(int argc, char** argv) {
  // The in-process figures use the allocator settings vorn runs with.
  mallopt(M_MXFAST, 0);
  const std::string vorn =
      argc > 1 ? argv[1] : (fs::read_symlink("/proc/self/exe").parent_path() / "vorn").string();
  const int elements = argc > 2 ? std::atoi(argv[2]) : 5000;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  PageServer server(generate_page(elements));
  Figures f;
  if (!run_session(vorn, server, runs, f)) {
    std::fprintf(stderr, "no inspection from %s\n", vorn.c_str());
    return 1;
  }
  size_t nodes = 0;
  const Share ours = our_share(f.tree_reply, runs, nodes);
  const double whole = median(f.vorn_ms), tree = median(f.tree_ms);

  std::printf("page: %d elements, %zu accessibility nodes, %.2f MB tree reply\n", elements, nodes,
              f.tree_reply.size() / 1e6);
  std::printf("inspect through vorn's socket (median of %d)   %8.1f ms  (%zu byte reply)\n", runs,
              whole, f.vorn_reply_bytes);
  std::printf("getFullAXTree alone, same page (median of %d)  %8.1f ms\n", runs, tree);
  std::printf("difference                                    %8.1f ms  (%.1f%% of the browser's)\n",
              whole - tree, 100.0 * (whole - tree) / tree);
  const double vorn_cpu = median(f.vorn_cpu_ms);
  std::printf("vorn's CPU time per inspect (10 ms ticks)     %8.1f ms  (%.1f%% of the browser's)\n",
              vorn_cpu, 100.0 * vorn_cpu / tree);
  std::printf("in process: parse + inspect + free (CPU)      %8.1f ms  (%.1f%% of the browser's)\n",
              ours.total(), 100.0 * ours.total() / tree);
  std::printf("  parse %.1f ms, inspect %.1f ms, free the parsed tree %.1f ms\n", ours.parse_ms,
              ours.inspect_ms, ours.free_ms);
  std::printf("vorn peak resident memory (VmHWM)             %8.1f MB\n", f.peak_mb);
  return 0;
}
