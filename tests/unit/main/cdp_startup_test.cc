/*
 * Tests the startup steps for reaching Chrome: picking the first page target, attaching to it
 * through a fake DevTools server, stopping a browser process that ignores Browser.close, and
 * connecting within a deadline. In each exchange two coroutines share one io_context. One plays
 * the browser and reads or sends raw text, and the other runs the code under test.
 */
#include "main/cdp_startup.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "unit/browser/fake_cdp_server.h"

namespace vorn {
namespace {

using std::chrono::seconds;

TEST(FirstPageTarget, TakesOnlyTheFirstPage) {
  struct Case {
    const char* targets;
    const char* expected;
  };
  const char* no_tab = "error: Chrome did not create an initial tab";
  // Non-object entries and non-page types are skipped, and the type match is case-sensitive. The
  // first entry of type page decides the result: without a string targetId it fails rather than
  // falling through to P2. An empty, non-array or missing targetInfos also fails.
  Case cases[] = {
      {R"({"targetInfos":[{"type":"browser_ui","targetId":"U"},{"type":"page","targetId":"P1"},
          {"type":"page","targetId":"P2"}]})",
       "P1"},
      {R"({"targetInfos":[7,{"type":"page","targetId":"P"}]})", "P"},
      {R"({"targetInfos":[{"type":"page"},{"type":"page","targetId":"P2"}]})", no_tab},
      {R"({"targetInfos":[{"type":"page","targetId":5},{"type":"page","targetId":"P2"}]})", no_tab},
      {R"({"targetInfos":[{"type":"Page","targetId":"P"}]})", no_tab},
      {R"({"targetInfos":[]})", no_tab},
      {R"({"targetInfos":{}})", no_tab},
      {R"({})", no_tab},
      {R"(null)", no_tab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.targets);
    auto r = first_page_target(Json::parse(c.targets));
    EXPECT_EQ(r ? *r : "error: " + r.error().message(), c.expected);
  }
}

TEST(AttachFirstPage, ListsTargetsThenAttachesInFlatMode) {
  std::vector<std::string> seen;
  test::run_with_fake_browser(
      [&](test::FakeCdpServer& s) -> awaitable<void> {
        // The event sent before the getTargets reply must not be taken as that reply. The exchange
        // still finishes, and one entry is left pending on the connection.
        seen.push_back(co_await s.receive_text());
        co_await s.send_text(R"({"method":"Target.targetCreated","params":{}})");
        co_await s.send_text(
            R"({"id":1,"result":{"targetInfos":[{"type":"page","targetId":"T1"}]}})");
        seen.push_back(co_await s.receive_text());
        co_await s.send_text(R"({"id":2,"result":{"sessionId":"S1"}})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        EXPECT_TRUE((co_await attach_first_page(c)).ok());
        EXPECT_EQ(c.session_id(), "S1");
        EXPECT_EQ(c.pending().size(), 1u);
      });
  std::vector<std::string> expected = {
      R"({"id":1,"method":"Target.getTargets","params":{}})",
      R"({"id":2,"method":"Target.attachToTarget","params":{"flatten":true,"targetId":"T1"}})"};
  EXPECT_EQ(seen, expected);
}

TEST(AttachFirstPage, Failures) {
  struct Case {
    const char* targets_reply;
    const char* attach_reply;
    const char* expected;
  };
  const char* page = R"({"id":1,"result":{"targetInfos":[{"type":"page","targetId":"T"}]}})";
  // The session ID must be a string. On every failure the connection keeps an empty session ID.
  // When no page target is found, no attach request follows, so the fake server returns after its
  // first reply.
  Case cases[] = {
      {R"({"id":1,"result":{"targetInfos":[{"type":"page"}]}})", nullptr,
       "Chrome did not create an initial tab"},
      {R"({"id":1,"error":{"code":1}})", nullptr, R"(Chrome rejected Target.getTargets: {"code":1})"},
      {page, R"({"id":2,"result":{"sessionId":5}})", "missing session ID"},
      {page, R"({"id":2,"result":{}})", "missing session ID"},
      {page, R"({"id":2})", "missing session ID"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.targets_reply);
    test::run_with_fake_browser(
        [&](test::FakeCdpServer& s) -> awaitable<void> {
          (void)co_await s.receive();
          co_await s.send_text(k.targets_reply);
          if (!k.attach_reply) co_return;
          (void)co_await s.receive();
          co_await s.send_text(k.attach_reply);
        },
        [&](CdpConnection& c) -> awaitable<void> {
          auto r = co_await attach_first_page(c);
          EXPECT_EQ(r ? "ok" : r.error().message(), k.expected);
          EXPECT_EQ(c.session_id(), "");
        });
  }
}

// A browser that ignores "Browser.close" gets 2 s, then is killed.
TEST(CloseAndRelease, KillsABrowserThatDoesNotExitWithinTwoSeconds) {
  pid_t child = fork();
  // The child gets its own process group, ignores SIGTERM and sleeps forever, so only a stronger
  // signal ends it.
  if (child == 0) {
    setpgid(0, 0);
    signal(SIGTERM, SIG_IGN);
    for (;;) pause();
  }
  std::string seen;
  Clock::duration took{};
  asio::io_context io;
  test::FakeCdpServer server(io);
  asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        co_await server.accept();
        seen = co_await server.receive_text();
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        auto socket = co_await WebSocket::connect(server.url());
        if (!socket) co_return;
        auto connection = std::make_unique<CdpConnection>(
            io.get_executor(), std::move(*socket),
            BrowserProcess(child, "/nonexistent", BrowserProfileKind::kPersistent));
        auto start = Clock::now();
        // Sends Browser.close, waits for the process to exit, and after about two seconds kills
        // it. The bounds allow up to 500 ms of slack.
        co_await close_and_release(std::move(connection));
        took = Clock::now() - start;
        io.stop();
      },
      asio::detached);
  io.run_for(seconds(10));
  EXPECT_EQ(seen, R"({"id":1,"method":"Browser.close","params":{}})");
  EXPECT_GE(took, milliseconds(2000));
  EXPECT_LT(took, milliseconds(2500));
  EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);  // already reaped
}

template <class T>
T run(asio::io_context& io, awaitable<T> a) {
  // The awaitable must finish within the 10 s run, since out is read without a check.
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> awaitable<void> { out.emplace(co_await std::move(a)); }, asio::detached);
  io.run_for(seconds(10));
  return std::move(*out);
}

TEST(ConnectToChrome, RefusedConnectionIsACauseOfTheFailure) {
  asio::io_context io;
  // Find a free port, then close it so nobody listens there.
  asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
  // Binding to port 0 makes the system pick a free port. Closing the acceptor leaves the port
  // refusing connections.
  auto port = probe.local_endpoint().port();
  probe.close();
  auto r = run(io, connect_to_chrome("ws://127.0.0.1:" + std::to_string(port) + "/devtools/browser/x",
                                     deadline_after(seconds(8))));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "could not connect to Chrome DevTools");
  // The system's refusal text is kept as a cause beneath the general message.
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"Connection refused"});
}

TEST(ConnectToChrome, SilentPeerTimesOut) {
  asio::io_context io;
  // The acceptor listens but never answers the WebSocket handshake, so only the 100 ms deadline
  // ends the attempt, well under two seconds.
  asio::ip::tcp::acceptor silent(io, {asio::ip::make_address("127.0.0.1"), 0});
  auto port = silent.local_endpoint().port();
  auto start = Clock::now();
  auto r = run(io, connect_to_chrome("ws://127.0.0.1:" + std::to_string(port) + "/devtools/browser/x",
                                     deadline_after(milliseconds(100))));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "timed out connecting to Chrome");
  EXPECT_LT(Clock::now() - start, seconds(2));
}

}  // namespace
}  // namespace vorn
