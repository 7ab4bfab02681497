// CDP round trip through CdpConnection next to the same calls from a bare
// Beast client, against one real headless Chromium, in the same run.
//
//   build/cdp_bench [calls=2000] [chromium=/usr/bin/chromium] [only=ours|bare]

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "browser/cdp_connection.h"
#include "main/cdp_startup.h"

// Launches one headless Chromium and times the same Runtime.evaluate of 1+1 sent two ways to a
// page of that browser: through vorn's CdpConnection, and through a minimal Beast WebSocket
// client. launch spawns the browser with a fresh profile and polls the DevToolsActivePort file it
// writes to learn the port and browser path. bench connects and attaches both clients, alternates
// single calls between them, and prints median, p90 and client CPU per call. main runs bench on a
// one-thread io_context, so calls never overlap, and release kills the browser and removes its
// profile afterwards.
extern char** environ;

namespace {

using namespace vorn;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Micros = std::chrono::duration<double, std::micro>;

// What launch learns about the browser and release needs to undo it; pid stays -1 until a spawn
// succeeds, so release only signals a real child, and ws_url is built from port and path.
struct Browser {
  pid_t pid = -1;
  fs::path profile;
  std::string ws_url;
  uint16_t port = 0;
  std::string path;  // /devtools/browser/...
};

// Returns false when the profile directory, the spawn or the wait for the port file fails; b may
// then be partly filled, and main still calls release on it.
bool launch(const std::string& chromium, Browser& b) {
  char tmpl[] = "/tmp/vorn-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  b.profile = tmpl;
  std::vector<std::string> args = {chromium, "--headless", "--no-sandbox", "--disable-gpu",
                                   "--remote-debugging-port=0",
                                   "--user-data-dir=" + b.profile.string(), "about:blank"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Points the child's stdin, stdout and stderr at /dev/null so browser logging does not mix with
  // the benchmark's printed results.
  for (int fd = 0; fd < 3; ++fd) posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", O_RDWR, 0);
  int rc = posix_spawn(&b.pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  // Polls 400 times at 25 ms, about 10 s, for the port Chromium picked for
  // --remote-debugging-port=0; the file's first line is the port and its second the browser target
  // path.
  for (int i = 0; i < 400; ++i) {
    std::ifstream in(b.profile / "DevToolsActivePort");
    std::string port, path;
    // A file read before both lines are present fails this check and is simply read again on the
    // next round.
    if (std::getline(in, port) && std::getline(in, path) && path.starts_with("/devtools/browser/")) {
      b.port = static_cast<uint16_t>(std::stoi(port));
      b.path = path;
      b.ws_url = "ws://127.0.0.1:" + port + path;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// SIGKILL then waitpid reaps the child before its profile is removed; the error_code overload
// keeps remove_all from throwing.
void release(Browser& b) {
  if (b.pid > 0) {
    kill(b.pid, SIGKILL);
    waitpid(b.pid, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(b.profile, ec);
}

// The bare client: one Beast stream, write a command, read until its reply.
class BareClient {
 public:
  explicit BareClient(asio::any_io_executor ex) : ws_(ex) {}

  // TCP connect to the browser's port, then the WebSocket handshake on the browser path; either
  // error yields false.
  awaitable<bool> connect(const Browser& b) {
    auto [ec] = co_await ws_.next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), b.port), use_nothrow);
    if (ec) co_return false;
    // Raises the message limit to 256 MiB (256 << 20 bytes) so large CDP replies are not rejected
    // by the reader.
    ws_.read_message_max(size_t{256} << 20);
    auto [hec] = co_await ws_.async_handshake("127.0.0.1:" + std::to_string(b.port), b.path,
                                              use_nothrow);
    co_return !hec;
  }

  // Sends and returns the reply to that command.
  awaitable<Json> call(std::string method, Json params, std::string session = "") {
    // Ids start at 1 per client, so the 0 used below as the default for messages without an id
    // never matches a sent command.
    uint64_t id = ++next_id_;
    Json message = {{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
    if (!session.empty()) message["sessionId"] = session;
    std::string text = message.dump();
    ws_.text(true);
    co_await ws_.async_write(asio::buffer(text), use_nothrow);
    // Reads frames until one carries this command's id; events and other replies are parsed and
    // dropped. A read error returns a null Json, which then fails the caller's value check.
    for (;;) {
      buffer_.clear();
      auto [ec, n] = co_await ws_.async_read(buffer_, use_nothrow);
      if (ec) co_return Json();
      // Parsing with exceptions off turns malformed text into a discarded value instead of
      // throwing, and the is_object test skips it.
      Json reply = Json::parse(beast::buffers_to_string(buffer_.data()), nullptr, false);
      if (reply.is_object() && reply.value("id", uint64_t{0}) == id) co_return reply;
    }
  }

 private:
  beast::websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  uint64_t next_id_ = 0;
};

// CPU time of the calling thread in microseconds, so time spent waiting on the browser is excluded
// and only client work is counted.
double thread_cpu_us() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Upper middle for even sizes: four values give index 2.
  return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Nearest rank without interpolation: p = 0.9 over 2000 values gives index 0.9 × 1999 = 1799.1,
  // truncated to 1799.
  return v.empty() ? 0 : v[static_cast<size_t>(p * (v.size() - 1))];
}

awaitable<int> bench(const Browser& b, int calls, std::string only) {
  auto ex = co_await asio::this_coro::executor;
  // connect_to_chrome gets an 8 s deadline; the resulting connection is then attached to the
  // browser's first page by attach_first_page.
  auto socket = co_await connect_to_chrome(b.ws_url, deadline_after(std::chrono::seconds(8)));
  if (!socket) {
    std::fprintf(stderr, "connect: %s\n", socket.error().message().c_str());
    co_return 1;
  }
  CdpConnection ours(ex, std::move(*socket), std::nullopt);
  if (auto attached = co_await attach_first_page(ours); !attached) {
    std::fprintf(stderr, "attach: %s\n", attached.error().message().c_str());
    co_return 1;
  }

  BareClient bare(ex);
  if (!co_await bare.connect(b)) {
    std::fprintf(stderr, "bare connect failed\n");
    co_return 1;
  }
  // The bare client repeats the attach by hand: it takes the first target of type page and
  // attaches with flatten true, so later commands travel over this same socket tagged with a
  // sessionId.
  auto targets = co_await bare.call("Target.getTargets", Json::object());
  std::string target;
  for (const auto& t : targets["result"]["targetInfos"]) {
    if (t.value("type", "") == "page") {
      target = t.value("targetId", "");
      break;
    }
  }
  Json attach = {{"flatten", true}, {"targetId", target}};
  auto attached = co_await bare.call("Target.attachToTarget", attach);
  // This sessionId is what every bare Runtime.evaluate below puts in its message.
  std::string session = attached["result"].value("sessionId", "");

  Json params = {{"expression", "1+1"}};
  std::vector<double> ours_us, bare_us;
  double ours_cpu = 0, bare_cpu = 0;
  // Alternate call by call so drift on a shared machine hits both alike.
  const int kBlocks = calls;
  for (int block = 0; block < kBlocks; ++block) {
    double cpu_start = thread_cpu_us();
    // only == "bare" skips this loop and only == "ours" skips the other; any other value runs
    // both.
    for (int i = 0; i < calls / kBlocks && only != "bare"; ++i) {
      auto start = Clock::now();
      auto r = co_await ours.call_cdp("Runtime.evaluate", params);
      ours_us.push_back(Micros(Clock::now() - start).count());
      // CdpConnection yields the command's result object, one level below the bare client's whole
      // reply, which is why the bare check reads result twice.
      if (!r || (*r)["result"]["value"] != 2) {
        std::fprintf(stderr, "ours: unexpected reply\n");
        co_return 1;
      }
    }
    // CPU time is measured around each loop in a block and summed, giving total client CPU per
    // series.
    ours_cpu += thread_cpu_us() - cpu_start;
    cpu_start = thread_cpu_us();
    for (int i = 0; i < calls / kBlocks && only != "ours"; ++i) {
      auto start = Clock::now();
      auto r = co_await bare.call("Runtime.evaluate", params, session);
      bare_us.push_back(Micros(Clock::now() - start).count());
      if (r["result"]["result"]["value"] != 2) {
        std::fprintf(stderr, "bare: unexpected reply\n");
        co_return 1;
      }
    }
    bare_cpu += thread_cpu_us() - cpu_start;
  }
  // With only set, one series stays empty and median and percentile return 0 for it.
  double ours_median = median(ours_us), bare_median = median(bare_us);
  std::printf("Runtime.evaluate \"1+1\", %zu sequential calls each, attached page session\n",
              ours_us.size());
  std::printf("  CdpConnection : median %.1f us, p90 %.1f us, our CPU %.1f us/call\n",
              ours_median, percentile(ours_us, 0.9), ours_cpu / ours_us.size());
  std::printf("  bare Beast    : median %.1f us, p90 %.1f us, our CPU %.1f us/call\n",
              bare_median, percentile(bare_us, 0.9), bare_cpu / bare_us.size());
  std::printf("  ours / bare   : %.3f (%+.1f%%)\n", ours_median / bare_median,
              (ours_median / bare_median - 1) * 100);
  co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::string chromium = argc > 2 ? argv[2] : "/usr/bin/chromium";
  std::string only = argc > 3 ? argv[3] : "";
  Browser browser;
  if (!launch(chromium, browser)) {
    std::fprintf(stderr, "could not launch %s\n", chromium.c_str());
    release(browser);
    return 1;
  }
  // Concurrency hint 1: a single thread runs the bench coroutine, so the per-thread CPU clock
  // covers all client work.
  asio::io_context io(1);
  int status = 1;
  // An exception escaping bench becomes exit status 1; otherwise bench's return value is the
  // status.
  asio::co_spawn(io, bench(browser, calls, only), [&](std::exception_ptr e, int s) {
    status = e ? 1 : s;
  });
  io.run();
  // Runs after io.run returns, so the browser is killed only once both clients are done.
  release(browser);
  return status;
}
