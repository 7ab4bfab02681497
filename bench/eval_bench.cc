// What vorn adds to an evaluation: the round trip of {"op":"eval","js":"1+1"}
// through the agent socket of a real vorn next to the bare "Runtime.evaluate"
// round trip against a headless Chromium of our own, in the same run, on the
// same loopback page. Rounds alternate in blocks so drift hits both alike.
//
//   build/eval_bench [round_trips=1000] [vorn=<next to this program>] [chromium=/usr/bin/chromium]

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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "agent_line.h"
#include "agent_ops/eval_op.h"
#include "agent_ops/page_script.h"
#include "browser/cdp_connection.h"
#include "main/cdp_startup.h"

// Measures what vorn adds to an evaluation by timing four series in one run: the agent socket
// request {"op":"eval","js":"1+1"} to a spawned vorn, Runtime.evaluate with vorn's parameters sent
// straight to vorn's own tab, the same on a separately spawned headless Chromium, and a plain
// Runtime.evaluate there. main starts a loopback PageServer, spawns vorn with its own TMPDIR and
// the browser with its own profile, and reads the browser's DevTools URL from its
// DevToolsActivePort file. bench connects, warms all paths, runs the series in alternating blocks
// and prints medians, p90 and differences. Teardown kills the browser, waits for vorn after its
// close request, and removes both temp directories.
extern char** environ;

namespace {

using namespace vorn;
namespace fs = std::filesystem;
using Micros = std::chrono::duration<double, std::micro>;

// Round trips per series before moving on to the next series; 250 round trips run as blocks of
// 100, 100 and 50.
constexpr int kBlock = 100;

// A page server on 127.0.0.1 that answers every request with one small page.
class PageServer {
 public:
  // Binds port 0 on loopback so the kernel picks a free port, which getsockname reads back; serve
  // then runs on its own thread so browsers can load the page while the benchmark coroutine runs.
  PageServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // sin_port is in network byte order, hence ntohs.
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // stop_ is set before shutdown wakes the blocked accept4, so the loop sees it and returns and
  // join does not hang.
  ~PageServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  // Each connection gets a single recv of up to 4096 bytes, whatever the request holds, then the
  // same fixed response with Connection: close, then close; a failed accept, as after shutdown,
  // just rechecks stop_.
  void serve() {
    const std::string body = "<!doctype html><title>bench</title><p>eval bench</p>";
    const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    while (!stop_) {
      int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      char buf[4096];
      (void)::recv(client, buf, sizeof buf, 0);
      (void)::send(client, response.data(), response.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor's thread writes it while serve's thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Passes the parent's environment plus extra_env when given, so vorn receives TMPDIR on top of
// everything else; stdio goes to /dev/null. Returns -1 when posix_spawn fails.
pid_t spawn(std::vector<std::string> args, std::string extra_env = "") {
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  // extra_env is a by-value parameter, so its buffer stays alive until posix_spawn has returned.
  if (!extra_env.empty()) envp.push_back(extra_env.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// Returns an empty path when mkdtemp fails.
fs::path temp_dir() {
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  return mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
}

using vorn::bench_support::AgentLine;

struct Stats {
  double median = 0, p90 = 0;
};
// Median is the upper middle; p90 is nearest rank, so 1000 values give index 0.9 × 999 = 899.1,
// truncated to 899. An empty series gives zeros.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return {};
  return {v[v.size() / 2], v[static_cast<size_t>(0.9 * (v.size() - 1))]};
}

std::optional<std::string> devtools_url(const fs::path& profile) {
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(profile / "DevToolsActivePort");
    std::string port, path;
    if (std::getline(in, port) && std::getline(in, path) && path.starts_with("/devtools/browser/"))
      return "ws://127.0.0.1:" + port + path;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return std::nullopt;
}

// vorn's throwaway profile lives in its TMPDIR.
std::optional<std::string> vorn_browser_url(const fs::path& tmp) {
  // Rescans tmp for up to 10 s for an entry named vorn-* holding DevToolsActivePort; the
  // error_code makes a missing or unreadable directory an empty scan instead of an exception.
  for (int i = 0; i < 400; ++i) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmp, ec)) {
      if (e.path().filename().string().starts_with("vorn-") &&
          fs::exists(e.path() / "DevToolsActivePort"))
        return devtools_url(e.path());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return std::nullopt;
}

// What bench needs: the page URL served locally, the own browser's ws_url, vorn's agent socket
// path, and vorn_tmp where vorn's browser profile appears.
struct Run {
  int round_trips = 1000;
  std::string page;
  std::string ws_url;
  std::string socket;
  fs::path vorn_tmp;
};

// Connects with an 8 s deadline and attaches to the first page; the connection is heap-allocated
// so the references bench binds to it stay valid as the Result is moved.
awaitable<Result<std::unique_ptr<CdpConnection>>> attach(std::string ws_url) {
  auto ex = co_await asio::this_coro::executor;
  auto socket = co_await connect_to_chrome(std::move(ws_url), deadline_after(std::chrono::seconds(8)));
  if (!socket) co_return std::move(socket).error();
  auto connection = std::make_unique<CdpConnection>(ex, std::move(*socket), std::nullopt);
  if (auto attached = co_await attach_first_page(*connection); !attached)
    co_return std::move(attached).error();
  co_return connection;
}

awaitable<int> bench(Run run) {
  AgentLine agent;
  // AgentLine::connect blocks this thread, retrying for up to 20 s while vorn starts; nothing else
  // runs on the io_context meanwhile.
  if (!agent.connect(run.socket)) {
    std::fprintf(stderr, "could not reach the vorn socket %s\n", run.socket.c_str());
    co_return 1;
  }
  // A second client on vorn's own tab: the browser's round trip there is
  // the floor for vorn's answer. A browser of our own with the same domains
  // enabled shows how far another browser differs.
  auto vorn_tab_url = vorn_browser_url(run.vorn_tmp);
  if (!vorn_tab_url) {
    std::fprintf(stderr, "vorn's browser has no DevToolsActivePort\n");
    co_return 1;
  }
  auto vorn_tab = co_await attach(*vorn_tab_url);
  auto own_tab = co_await attach(run.ws_url);
  // When both attaches fail, only the error for vorn's tab is printed.
  if (!vorn_tab || !own_tab) {
    std::fprintf(stderr, "attach: %s\n",
                 (!vorn_tab ? vorn_tab.error() : own_tab.error()).message().c_str());
    co_return 1;
  }
  CdpConnection& vorn_cdp = **vorn_tab;
  CdpConnection& own_cdp = **own_tab;
  Json navigate = {{"url", run.page}};
  // The own browser loads the same page URL vorn was started with and enables four domains; the
  // replies to these calls are not checked.
  co_await own_cdp.call_cdp("Page.navigate", std::move(navigate));
  for (const char* method : {"Page.enable", "Network.enable", "Runtime.enable", "Log.enable"})
    co_await own_cdp.call_cdp(method, Json::object());

  const std::string request = R"({"op":"eval","js":"1+1"})";
  // Replies are compared as exact strings, so any other key order or spacing counts as a wrong
  // answer.
  const std::string expected = R"({"ok":true,"result":{"value":2}})";
  // The same parameters vorn sends for it, and the plainest form.
  const Json as_vorn = evaluate_params(eval_expression("1+1"), kReadOnlyTimeoutMs, ScriptMode::kReadOnly);
  const Json plain = {{"expression", "1+1"}, {"returnByValue", true}};

  // Times one Runtime.evaluate; a null out skips recording, as in warm-up, and success needs a
  // reply whose result has a value field.
  auto time_bare = [](CdpConnection& c, const Json& params, std::vector<double>* out) -> awaitable<bool> {
    auto start = Clock::now();
    auto r = co_await c.call_cdp("Runtime.evaluate", params);
    if (out) out->push_back(Micros(Clock::now() - start).count());
    co_return r && (*r)["result"].contains("value");
  };
  // Warm every path up (vorn's first page load included) before timing.
  for (int i = 0; i < 200; ++i) {
    if (!co_await time_bare(vorn_cdp, as_vorn, nullptr) ||
        !co_await time_bare(own_cdp, as_vorn, nullptr)) {
      std::fprintf(stderr, "bare: unexpected reply\n");
      co_return 1;
    }
    // AgentLine::request blocks the thread and returns an empty string when the connection ended,
    // which fails this comparison.
    if (std::string reply = agent.request(request); reply != expected) {
      if (i < 150) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      std::fprintf(stderr, "vorn: %s\n", reply.c_str());
      co_return 1;
    }
  }

  std::vector<double> vorn_us, vorn_tab_us, own_us, plain_us;
  // Each pass runs one block of each series in turn, so drift over the run affects all four series
  // alike.
  for (int done = 0; done < run.round_trips; done += kBlock) {
    const int n = std::min(kBlock, run.round_trips - done);
    for (int i = 0; i < n; ++i) {
      auto start = Clock::now();
      std::string reply = agent.request(request);
      vorn_us.push_back(Micros(Clock::now() - start).count());
      if (reply != expected) {
        std::fprintf(stderr, "vorn: %s\n", reply.c_str());
        co_return 1;
      }
    }
    // The direct series are only timed here; their success flags are ignored.
    for (int i = 0; i < n; ++i) co_await time_bare(vorn_cdp, as_vorn, &vorn_tab_us);
    for (int i = 0; i < n; ++i) co_await time_bare(own_cdp, as_vorn, &own_us);
    for (int i = 0; i < n; ++i) co_await time_bare(own_cdp, plain, &plain_us);
  }
  // Asks vorn to exit; the reply is ignored and main then waits for the process.
  agent.request(R"({"op":"close"})");

  const Stats v = stats(vorn_us), t = stats(vorn_tab_us), o = stats(own_us), p = stats(plain_us);
  std::printf("eval of 1+1, %d round trips per series, same loopback page\n", run.round_trips);
  std::printf("  vorn socket {\"op\":\"eval\"}                  : median %7.1f us, p90 %7.1f us\n",
              v.median, v.p90);
  std::printf("  Runtime.evaluate on vorn's tab, its params  : median %7.1f us, p90 %7.1f us\n",
              t.median, t.p90);
  std::printf("  Runtime.evaluate, own browser, vorn's params: median %7.1f us, p90 %7.1f us\n",
              o.median, o.p90);
  std::printf("  Runtime.evaluate, own browser, plain 1+1    : median %7.1f us, p90 %7.1f us\n",
              p.median, p.p90);
  // These are differences between medians, not medians of per-call differences.
  std::printf("  vorn adds, median vs its own tab            : %+7.1f us\n", v.median - t.median);
  std::printf("  vorn adds, median vs own browser            : %+7.1f us\n", v.median - o.median);
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Run run;
  // Clamped to at least 1, so 0 or a non-numeric argument gives one round trip.
  run.round_trips = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
  // The default vorn binary sits next to this executable, found through /proc/self/exe.
  const std::string vorn_binary =
      argc > 2 ? argv[2] : (fs::read_symlink("/proc/self/exe").parent_path() / "vorn").string();
  const std::string chromium = argc > 3 ? argv[3] : "/usr/bin/chromium";

  PageServer server;
  run.page = server.url();
  const fs::path vorn_dir = temp_dir();
  const fs::path profile = temp_dir();
  run.socket = (vorn_dir / "agent.sock").string();
  run.vorn_tmp = vorn_dir;
  // TMPDIR points vorn at vorn_dir, the directory vorn_browser_url later scans for vorn's browser
  // profile.
  pid_t vorn_pid =
      spawn({vorn_binary, "--agent-socket", run.socket, "--agent-eval", run.page},
            "TMPDIR=" + vorn_dir.string());
  std::vector<std::string> chrome_args = {chromium, "--headless", "--disable-gpu",
                                          "--remote-debugging-port=0",
                                          "--user-data-dir=" + profile.string(), "about:blank"};
  // --no-sandbox is added only when running as root.
  if (::geteuid() == 0) chrome_args.insert(chrome_args.begin() + 1, "--no-sandbox");
  pid_t chrome_pid = spawn(chrome_args);

  int status = 1;
  // The port file is polled only when the browser spawn succeeded.
  auto ws_url = chrome_pid > 0 ? devtools_url(profile) : std::nullopt;
  if (vorn_pid <= 0 || !ws_url) {
    std::fprintf(stderr, "could not start %s or %s\n", vorn_binary.c_str(), chromium.c_str());
  } else {
    run.ws_url = *ws_url;
    asio::io_context io(1);
    asio::co_spawn(io, bench(run), [&](std::exception_ptr e, int s) { status = e ? 1 : s; });
    io.run();
  }
  if (chrome_pid > 0) {
    ::kill(chrome_pid, SIGKILL);
    ::waitpid(chrome_pid, nullptr, 0);
  }
  // Waits up to 100 × 50 ms = 5 s for vorn to exit on its own, since waitpid with WNOHANG returns
  // 0 while it still runs; kill then fails for an already reaped child, so the blocking wait only
  // runs for one still there.
  if (vorn_pid > 0) {
    // vorn was asked to close; give it the time to take its browser down.
    for (int i = 0; i < 100 && ::waitpid(vorn_pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (::kill(vorn_pid, SIGTERM) == 0) ::waitpid(vorn_pid, nullptr, 0);
  }
  // The error_code overload keeps cleanup from throwing.
  std::error_code ec;
  fs::remove_all(profile, ec);
  fs::remove_all(vorn_dir, ec);
  return status;
}
