/*
 * Exercises CdpConnection against FakeCdpServer: each test pairs a server-side script with a
 * client-side body that run_with_fake_browser runs together. The tests pin the compact wire form
 * of commands and their ids, how a call picks out its own reply while queuing everything else in
 * arrival order, and how replies, bad text, lone surrogates and huge messages are read. They also
 * cover a disconnect that keeps failing every later read, calls that time out with their late
 * replies surfacing afterwards, waits abandoned in races without losing messages, reply waits that
 * hand other messages to a handler, and closing the browser process.
 */
#include "browser/cdp_connection.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "unit/browser/fake_cdp_server.h"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched
// new/delete pair once the test lambdas are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {
namespace {

using test::FakeCdpServer;
using std::chrono::seconds;
using namespace asio::experimental::awaitable_operators;

// Waits `d` on the calling coroutine's executor; used both to pace the fake server and as the
// losing side of races.
awaitable<void> sleep_for(Clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(use_nothrow);
}

class CdpConnectionTest : public ::testing::Test {
 protected:
  // call_limit bounds each call's wait for its reply; `process` is passed only by the
  // close_browser test.
  void run(test::FakeScript script, test::OurSide body, milliseconds call_limit = kCdpCallLimit,
           std::optional<BrowserProcess> process = std::nullopt) {
    test::run_with_fake_browser(std::move(script), std::move(body), call_limit, std::move(process));
  }
};

// ASSERT_* cannot be used in a coroutine: it returns instead of co_returning.
#define CO_ASSERT_TRUE(cond)              \
  if (!(cond)) {                          \
    ADD_FAILURE() << "failed: " #cond;    \
    co_return;                            \
  }

// Success becomes one compact JSON line and failure "error: " plus its message, so results compare
// as text.
std::string message_text(const Result<Json>& r) {
  return r ? to_json_line(*r) : "error: " + r.error().message();
}

// Ids count up from 1, with params written compactly and keys sorted. Once a session is set every
// command carries it except those in the "Browser." and "Target." domains, matched
// case-sensitively with the dot; an empty session string is still written, while nullopt leaves it
// out.
TEST_F(CdpConnectionTest, CommandsAreCompactWithSessionIdWhereItApplies) {
  std::vector<std::string> seen;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        // The server reads exactly the nine commands sent below.
        for (int i = 0; i < 9; ++i) seen.push_back(co_await s.receive_text());
      },
      [&](CdpConnection& c) -> awaitable<void> {
        Json none = Json::object();
        EXPECT_EQ(*co_await c.send_cdp("Page.navigate", none), 1u);
        c.set_session_id("S1");
        Json url = {{"url", "about:blank"}, {"a", 1}};
        EXPECT_EQ(*co_await c.send_cdp("Page.navigate", url), 2u);
        for (const char* m : {"Browser.close", "Target.getTargets", "Targets.x", "browser.close",
                              "Browser"}) {
          (void)co_await c.send_cdp(m, none);
        }
        (void)co_await c.write_cdp_message("Runtime.enable", std::string(), none);
        (void)co_await c.write_cdp_message("Page.enable", std::nullopt, none);
        // All nine writes used an id, including the two written directly.
        EXPECT_EQ(c.last_id(), 9u);
      });
  std::vector<std::string> expected = {
      R"({"id":1,"method":"Page.navigate","params":{}})",
      R"({"id":2,"method":"Page.navigate","params":{"a":1,"url":"about:blank"},"sessionId":"S1"})",
      R"({"id":3,"method":"Browser.close","params":{}})",
      R"({"id":4,"method":"Target.getTargets","params":{}})",
      R"({"id":5,"method":"Targets.x","params":{},"sessionId":"S1"})",
      R"({"id":6,"method":"browser.close","params":{},"sessionId":"S1"})",
      R"({"id":7,"method":"Browser","params":{},"sessionId":"S1"})",
      R"({"id":8,"method":"Runtime.enable","params":{},"sessionId":""})",
      R"({"id":9,"method":"Page.enable","params":{}})",
  };
  EXPECT_EQ(seen, expected);
}

// Replies to other commands, look-alike ids and events met while a call
// waits are queued and come out first, in arrival order.
TEST_F(CdpConnectionTest, CallTakesOnlyItsReplyAndQueuesTheRest) {
  // Six sends take ids 1 to 6 and the call takes id 7; the server reads all seven before
  // answering.
  std::vector<std::string> order;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        for (int i = 0; i < 7; ++i) (void)co_await s.receive();
        co_await s.send_text(R"({"method":"E1","params":{}})");
        co_await s.send_text(R"({"id":6,"result":{"late":true}})");
        // A string "7", the fraction 7.5 and -7 are not the integer id 7, so they are queued like
        // any other message.
        co_await s.send_text(R"({"id":"7","result":{}})");
        co_await s.send_text(R"({"id":7.5,"result":{}})");
        co_await s.send_text(R"({"id":-7,"result":{}})");
        // Neither the ping nor the binary frame yields a message: none shows up in the drained
        // order.
        co_await s.ping();
        co_await s.send_binary("not text");
        co_await s.send_text(R"({"method":"E2","params":{}})");
        co_await s.send_text(R"({"id":7,"result":{"value":2}})");
        co_await s.send_text(R"({"method":"E3","params":{}})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        for (int i = 0; i < 6; ++i) (void)co_await c.send_cdp("X.y", Json::object());
        auto r = co_await c.call_cdp("Runtime.evaluate", Json::object());
        EXPECT_EQ(message_text(r), R"({"value":2})");
        // Six are queued: everything before the reply except the ping and the binary frame; E3 has
        // not been read yet.
        EXPECT_EQ(c.pending().size(), 6u);
        // The six queued messages come out first, then E3 is read from the stream.
        for (int i = 0; i < 7; ++i) order.push_back(message_text(co_await c.next_cdp_message()));
      });
  std::vector<std::string> expected = {
      R"({"method":"E1","params":{}})", R"({"id":6,"result":{"late":true}})",
      R"({"id":"7","result":{}})",      R"({"id":7.5,"result":{}})",
      R"({"id":-7,"result":{}})",       R"({"method":"E2","params":{}})",
      R"({"method":"E3","params":{}})",
  };
  EXPECT_EQ(order, expected);
}

TEST_F(CdpConnectionTest, ReplyShapes) {
  struct Case {
    std::string reply;
    std::string expected;
  };
  // An error member, even null and even beside a result, fails the call as "Chrome rejected" plus
  // the compact error; a reply without a result yields null.
  std::vector<Case> cases = {
      {R"({"id":1,"error":{"message":"No","code":-32000}})",
       R"(error: Chrome rejected M.m: {"code":-32000,"message":"No"})"},
      {R"({"id":2,"error":null,"result":{"a":1}})", "error: Chrome rejected M.m: null"},
      {R"({"id":3})", "null"},
      {R"({"id":4,"result":{}})", "{}"},
  };
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        for (const auto& c : cases) {
          (void)co_await s.receive();
          co_await s.send_text(c.reply);
        }
      },
      [&](CdpConnection& c) -> awaitable<void> {
        for (const auto& k : cases) {
          SCOPED_TRACE(k.reply);
          EXPECT_EQ(message_text(co_await c.call_cdp("M.m", Json::object())), k.expected);
        }
      });
}

// A text that is not JSON fails only the read that meets it: the call fails on it, its own reply
// then surfaces from the queue, and later messages read normally.
TEST_F(CdpConnectionTest, TextThatIsNotJsonFailsOnlyThatRead) {
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        (void)co_await s.receive();
        co_await s.send_text("not json");
        co_await s.send_text(R"({"id":1,"result":{}})");
        co_await s.send_text("{]");
        co_await s.send_text(R"({"method":"After"})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        EXPECT_FALSE((co_await c.call_cdp("M.m", Json::object())).ok());
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), R"({"id":1,"result":{}})");
        EXPECT_FALSE((co_await c.next_cdp_message()).ok());
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), R"({"method":"After"})");
      });
}

// Chromium writes page-controlled strings with unpaired surrogate escapes.
TEST_F(CdpConnectionTest, LoneSurrogateBecomesReplacementCharacter) {
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"E","params":{"s":"\ud800x"}})");
        co_await s.send_text(R"({"id":1,"result":{"t":"a\udc00"}})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        EXPECT_EQ(message_text(co_await c.call_cdp("M.m", Json::object())),
                  "{\"t\":\"a\xEF\xBF\xBD\"}");
        auto event = co_await c.next_cdp_message();
        CO_ASSERT_TRUE(event.ok());
        EXPECT_EQ((*event)["params"]["s"], "\xEF\xBF\xBDx");
      });
}

// Run once with a close frame and once with the stream simply dropped.
class CdpDisconnectTest : public CdpConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CdpDisconnectTest, CloseFrameOrEndOfStreamIsChromeDisconnected) {
  bool close_frame = GetParam();
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"Before"})");
        if (close_frame) co_await s.send_close();
        else s.drop();
      },
      [&](CdpConnection& c) -> awaitable<void> {
        // The call fails as disconnected, yet the event sent before the end stays queued and is
        // read first.
        EXPECT_EQ(message_text(co_await c.call_cdp("M.m", Json::object())),
                  "error: Chrome disconnected");
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), R"({"method":"Before"})");
        // Once the queue is empty every further read repeats the disconnected error instead of
        // waiting.
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), "error: Chrome disconnected");
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), "error: Chrome disconnected");
        // next_event_until returns the error at once rather than waiting the five seconds.
        auto late = co_await c.next_event_until(Clock::now() + seconds(5));
        CO_ASSERT_TRUE(late.has_value());
        EXPECT_EQ(message_text(*late), "error: Chrome disconnected");
        // A failed write still uses up its id.
        if (close_frame) EXPECT_FALSE((co_await c.send_cdp("M.m", Json::object())).ok());
        else (void)co_await c.send_cdp("M.m", Json::object());
        // 2: id 1 for the call and id 2 for the send after the disconnect.
        EXPECT_EQ(c.last_id(), 2u);
      });
}

INSTANTIATE_TEST_SUITE_P(Both, CdpDisconnectTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "CloseFrame" : "EndOfStream"; });

// With a 100 ms call limit the call gives up before the 300 ms reply; that reply later comes out
// of the stream after the earlier event.
TEST_F(CdpConnectionTest, CallTimesOutAndItsLateReplySurfacesLater) {
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"Early"})");
        co_await sleep_for(milliseconds(300));
        co_await s.send_text(R"({"id":1,"result":{"late":true}})");
        (void)co_await s.receive();
        co_await s.send_text(R"({"id":2,"result":{}})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        auto start = Clock::now();
        EXPECT_EQ(message_text(co_await c.call_cdp("Page.navigate", Json::object())),
                  "error: Chrome timed out handling Page.navigate");
        // Under 290 ms shows the 100 ms limit was applied, not the default.
        EXPECT_LT(Clock::now() - start, milliseconds(290));
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), R"({"method":"Early"})");
        EXPECT_EQ(message_text(co_await c.next_cdp_message()), R"({"id":1,"result":{"late":true}})");
        // The stream is still usable after the abandoned wait.
        EXPECT_EQ(message_text(co_await c.call_cdp("M.m", Json::object())), "{}");
      },
      milliseconds(100));
}

// With the default call limit an unanswered call fails after 8 seconds; the upper bound allows
// half a second of slack.
TEST_F(CdpConnectionTest, CallTimesOutAfterEightSeconds) {
  run([&](FakeCdpServer& s) -> awaitable<void> { (void)co_await s.receive(); },
      [&](CdpConnection& c) -> awaitable<void> {
        auto start = Clock::now();
        EXPECT_EQ(message_text(co_await c.call_cdp("Target.getTargets", Json::object())),
                  "error: Chrome timed out handling Target.getTargets");
        EXPECT_GE(Clock::now() - start, milliseconds(8000));
        EXPECT_LT(Clock::now() - start, milliseconds(8500));
      });
}

// Waits that are cut short, by their own deadline or by a race their caller
// stops caring about, take nothing with them: every message comes out once,
// in order, while waits of every kind are abandoned around its arrival.
TEST_F(CdpConnectionTest, AbandonedWaitsLoseNoMessage) {
  // Sixty events arrive 1 to 3 ms apart while the loop below cuts waits short around them.
  constexpr int kMessages = 60;
  std::vector<std::string> got;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        for (int i = 0; i < kMessages; ++i) {
          co_await sleep_for(milliseconds(1 + i % 3));
          co_await s.send_text(R"({"method":"E)" + std::to_string(i) + R"("})");
        }
      },
      [&](CdpConnection& c) -> awaitable<void> {
        auto keep = [&](const Result<Json>& m) { got.push_back(message_text(m)); };
        // Short waits last 300, 1000, 1700 or 2400 microseconds, cycling with i, so races end both
        // before and after arrivals.
        auto short_wait = [](int i) { return sleep_for(std::chrono::microseconds(300 + 700 * (i % 4))); };
        for (int i = 0; i < 400 && got.size() < kMessages; ++i) {
          // Five kinds of wait in turn; the last two discard their results, so any message they
          // read must stay queued for later reads to count.
          switch (i % 5) {
            case 0: {
              auto r = co_await c.next_event_until(Clock::now() + std::chrono::microseconds(500));
              if (r) keep(*r);
              break;
            }
            case 1: {
              auto r = co_await (c.next_event_until(kNoDeadline) || short_wait(i));
              if (r.index() == 0 && std::get<0>(r)) keep(*std::get<0>(r));
              break;
            }
            case 2: {
              auto r = co_await (c.next_cdp_message() || short_wait(i));
              if (r.index() == 0) keep(std::get<0>(r));
              break;
            }
            case 3:
              (void)co_await (c.call_until_reply("M.m", Json::object()) || short_wait(i));
              break;
            case 4:
              (void)co_await (c.wait_for_message_until(kNoDeadline) || short_wait(i));
              break;
          }
        }
        while (got.size() < kMessages) keep(co_await c.next_cdp_message());
      });
  std::vector<std::string> expected;
  for (int i = 0; i < kMessages; ++i) expected.push_back(R"({"method":"E)" + std::to_string(i) + R"("})");
  EXPECT_EQ(got, expected);
}

// All 64 events are already queued and every deadline has already passed, so both outcomes
// occurring over 64 tries shows neither source always wins.
TEST_F(CdpConnectionTest, NextEventUntilPollsItsSourcesInRandomOrder) {
  int messages = 0, deadlines = 0;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        for (int i = 0; i < 64; ++i) co_await s.send_text(R"({"method":"E"})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        // The sleep lets all 64 events arrive before the first wait.
        co_await sleep_for(milliseconds(100));  // all 64 are in
        for (int i = 0; i < 64; ++i) {
          auto r = co_await c.next_event_until(Clock::now() - milliseconds(1));
          (r ? messages : deadlines)++;
        }
      });
  EXPECT_GT(messages, 0);
  EXPECT_GT(deadlines, 0);
}

TEST_F(CdpConnectionTest, AwaitReplyHandsOtherMessagesToTheHandler) {
  std::vector<std::string> handled;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"Queued"})");
        co_await s.send_text(R"({"id":1,"result":{}})");
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"E1"})");
        co_await s.send_text(R"({"id":2.0,"result":{}})");
        co_await s.send_text(R"({"id":2,"error":{"message":"no"}})");
        (void)co_await s.receive();
        co_await s.send_text(R"({"method":"Fatal"})");
      },
      [&](CdpConnection& c) -> awaitable<void> {
        (void)co_await c.call_cdp("M.a", Json::object());
        auto id = co_await c.send_cdp("M.b", Json::object());
        CdpConnection::MessageHandler record = [&](Json m) -> awaitable<Status> {
          handled.push_back(to_json_line(m));
          if (m.value("method", "") == "Fatal") co_return Error("Chrome's tab closed or crashed");
          co_return ok_status();
        };
        // The handler gets the event queued during the first call, then E1 and the id 2.0 message,
        // which does not count as id 2. The matching reply comes back whole, error member
        // included, rather than as a failure.
        auto reply = co_await c.await_reply_until(*id, Clock::now() + seconds(5), record);
        CO_ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(message_text(*reply), R"({"error":{"message":"no"},"id":2})");
        auto third = co_await c.send_cdp("M.c", Json::object());
        // A handler error ends the wait with that error in place of a reply.
        auto failed = co_await c.await_reply_until(*third, Clock::now() + seconds(5), record);
        CO_ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(message_text(*failed), "error: Chrome's tab closed or crashed");
        // With the deadline already reached and nothing left to read, no result is given.
        auto late = co_await c.await_reply_until(*third, Clock::now(), record);
        EXPECT_FALSE(late.has_value());
      });
  std::vector<std::string> expected = {R"({"method":"Queued"})", R"({"method":"E1"})",
                                       R"({"id":2.0,"result":{}})", R"({"method":"Fatal"})"};
  EXPECT_EQ(handled, expected);
}

TEST_F(CdpConnectionTest, MessagesAboveSixteenMebibytesArrive) {
  // 17 << 20 is 17,825,792 bytes, more than 16 MiB.
  std::string big(17 << 20, 'x');
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        Json m = {{"method", "Big"}, {"params", {{"data", big}}}};
        co_await s.send(m);
      },
      [&](CdpConnection& c) -> awaitable<void> {
        auto m = co_await c.next_cdp_message();
        CO_ASSERT_TRUE(m.ok());
        EXPECT_EQ((*m)["params"]["data"].get_ref<const std::string&>().size(), big.size());
      });
}

TEST_F(CdpConnectionTest, CloseBrowserSendsBrowserCloseAndWaitsForTheExit) {
  // A child process stands in for the browser; it pauses until a signal ends it.
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);  // released like a browser: by its process group
    pause();
    _exit(0);
  }
  std::string seen;
  run(
      [&](FakeCdpServer& s) -> awaitable<void> {
        seen = co_await s.receive_text();
        co_await sleep_for(milliseconds(60));
        // The child exits 60 ms after the command arrives, which is what close_browser waits for.
        kill(child, SIGTERM);
      },
      [&](CdpConnection& c) -> awaitable<void> {
        c.set_session_id("S");
        auto start = Clock::now();
        EXPECT_TRUE((co_await c.close_browser()).ok());
        // At least 60 ms shows close_browser waited for the exit rather than returning after the
        // send.
        EXPECT_GE(Clock::now() - start, milliseconds(60));
        EXPECT_LT(Clock::now() - start, milliseconds(1000));
      },
      kCdpCallLimit, BrowserProcess(child, "/nonexistent", BrowserProfileKind::kPersistent));
  // Browser.close goes out without a sessionId even though session "S" was set, and with id 1.
  EXPECT_EQ(seen, R"({"id":1,"method":"Browser.close","params":{}})");
}

}  // namespace
}  // namespace vorn
