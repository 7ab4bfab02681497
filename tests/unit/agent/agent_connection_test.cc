#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "unit/agent/agent_socket_fixture.h"

namespace vorn::test {
namespace {

using std::chrono::milliseconds;

class AgentConnectionTest : public AgentSocketFixture {};

const std::string kFraming = "expected a JSON line no larger than 64 KiB";
const std::string kBusy = "browser busy; try again after the current request finishes";

// A request line of exactly `size` bytes, its "\n" included.
std::string line_of_size(size_t size) {
  std::string head = R"({"op":"eval","js":")";
  std::string tail = "\"}\n";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST_F(AgentConnectionTest, AnswersRequestsInOrderOnOneConnection) {
  start();
  Client c(socket_path());
  ASSERT_TRUE(c.connected());
  // Both lines in one write: the second waits in the read buffer.
  ASSERT_TRUE(c.send(eval_line("one") + eval_line("two")));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"js":"one","op":"eval"}})");
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"js":"two","op":"eval"}})");
  ASSERT_TRUE(c.send("[]\n"));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"batch":0}})");
  EXPECT_TRUE(eventually([&] { return written_ == 3; }));
}

TEST_F(AgentConnectionTest, LineLengthBoundary) {
  start();
  Client ok(socket_path());
  ASSERT_TRUE(ok.send(line_of_size(65536)));
  auto reply = ok.read_line();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->substr(0, 12), R"({"ok":true,")");

  Client too_long(socket_path());
  ASSERT_TRUE(too_long.send(line_of_size(65537)));
  EXPECT_EQ(too_long.read_line(), error_line(kFraming));
  EXPECT_TRUE(too_long.closed_without_output());

  // A much longer line is refused after the cap, without reading it all.
  Client huge(socket_path());
  ASSERT_TRUE(huge.send(std::string(65537, ' ')));
  EXPECT_EQ(huge.read_line(), error_line(kFraming));
  EXPECT_EQ(taken_, 1);
}

TEST_F(AgentConnectionTest, StreamEndsInsideOrAfterALine) {
  start();
  Client half(socket_path());
  ASSERT_TRUE(half.send(R"({"op":"ev)"));
  half.shutdown_write();
  EXPECT_EQ(half.read_line(), error_line(kFraming));
  EXPECT_TRUE(half.closed_without_output());

  Client whole(socket_path());
  ASSERT_TRUE(whole.send(eval_line("x")));
  whole.shutdown_write();
  EXPECT_EQ(whole.read_line(), R"({"ok":true,"result":{"js":"x","op":"eval"}})");
  EXPECT_TRUE(whole.closed_without_output());

  Client silent(socket_path());
  silent.shutdown_write();
  EXPECT_TRUE(silent.closed_without_output());
}

TEST_F(AgentConnectionTest, UnreadableRequestsKeepTheConnection) {
  start();
  Client c(socket_path());
  ASSERT_TRUE(c.send("{\"js\":1}\n"));
  EXPECT_EQ(c.read_line(), error_line("missing field `op`; see vorn-agent schema"));
  ASSERT_TRUE(c.send("[{\"op\":\"state\"},{}]\n"));
  EXPECT_EQ(c.read_line(), error_line("missing field `op`; see vorn-agent schema"));
  ASSERT_TRUE(c.send("\n"));
  EXPECT_EQ(c.read_line(), error_line("EOF while parsing a value at line 2 column 0; see vorn-agent schema"));
  ASSERT_TRUE(c.send("{\"op\":\"state\"} {\"op\":\"state\"}\n"));
  EXPECT_EQ(c.read_line(), error_line("trailing characters at line 1 column 16; see vorn-agent schema"));
  ASSERT_TRUE(c.send("5\n"));
  EXPECT_EQ(c.read_line(),
            error_line("invalid type: integer `5`, expected internally tagged enum Action; see vorn-agent schema"));
  ASSERT_TRUE(c.send("{\"op\":\"eval\",\"js\":\"1\",\"zz\":1}\n"));
  EXPECT_EQ(c.read_line(), error_line("unknown field `zz`, expected `js`; see vorn-agent schema"));
  ASSERT_TRUE(c.send(eval_line("after")));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"js":"after","op":"eval"}})");
  EXPECT_EQ(taken_, 1);
}

TEST_F(AgentConnectionTest, LineTimeLimitCountsAfreshPerLine) {
  AgentLimits limits = fast_limits();
  limits.line_idle = milliseconds(600);
  start(limits);
  Client c(socket_path());
  // Three lines, each within the limit, together well beyond it.
  for (const char* cmd : {"a", "b", "c"}) {
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(c.send(eval_line(cmd)));
    ASSERT_TRUE(c.read_line()) << cmd;
  }
  // Part of a line, then nothing: closed without a reply.
  ASSERT_TRUE(c.send(R"({"op":)"));
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(c.closed_without_output());
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(500));
}

TEST_F(AgentConnectionTest, DroppedReplyIsCancelled) {
  start();
  Client c(socket_path());
  ASSERT_TRUE(c.send(eval_line("drop")));
  EXPECT_EQ(c.read_line(), error_line("browser request cancelled"));
  ASSERT_TRUE(c.send(eval_line("next")));
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"js":"next","op":"eval"}})");
}

TEST_F(AgentConnectionTest, ClosedChannelIsAnsweredOnAnOpenConnection) {
  start();
  Client c(socket_path());
  ASSERT_TRUE(c.send(eval_line("close")));
  EXPECT_EQ(c.read_line(), error_line("browser request cancelled"));
  ASSERT_TRUE(c.send(eval_line("again")));
  EXPECT_EQ(c.read_line(), error_line("browser closed"));
  ASSERT_TRUE(c.send(eval_line("and again")));
  EXPECT_EQ(c.read_line(), error_line("browser closed"));
}

// While A's request is in the session, B's waits in the channel and C finds
// no room: C is told the browser is busy after the real hand-off limit, and B
// is served once A is done.
TEST_F(AgentConnectionTest, BusyWhileOneRequestRunsAndOneWaits) {
  AgentLimits limits;  // the real limits
  start(limits);
  Client a(socket_path()), b(socket_path()), c(socket_path());
  ASSERT_TRUE(a.send(eval_line("hold")));
  ASSERT_TRUE(eventually([&] { return taken_ == 1; }));
  ASSERT_TRUE(b.send(eval_line("b")));
  std::this_thread::sleep_for(milliseconds(50));
  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.send(eval_line("c")));
  EXPECT_EQ(c.read_line(), error_line(kBusy));
  auto waited = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(waited, milliseconds(1900));
  EXPECT_LT(waited, milliseconds(5000));
  release_held();
  EXPECT_EQ(a.read_line(), R"({"ok":true,"result":{"js":"hold","op":"eval"}})");
  EXPECT_EQ(b.read_line(), R"({"ok":true,"result":{"js":"b","op":"eval"}})");
}

// Waiting connections get room in the order they asked for it.
TEST_F(AgentConnectionTest, WaitingRequestsAreServedFirstComeFirstServed) {
  AgentLimits limits = fast_limits();
  limits.handoff = milliseconds(3000);
  start(limits);
  Client a(socket_path());
  ASSERT_TRUE(a.send(eval_line("hold")));
  ASSERT_TRUE(eventually([&] { return taken_ == 1; }));
  std::vector<std::unique_ptr<Client>> waiting;
  for (int i = 1; i <= 4; ++i) {
    waiting.push_back(std::make_unique<Client>(socket_path()));
    ASSERT_TRUE(waiting.back()->send(eval_line("hold" + std::to_string(i))));
    std::this_thread::sleep_for(milliseconds(30));
  }
  for (int i = 0; i < 4; ++i) {
    release_held();
    ASSERT_TRUE(eventually([&] { return taken_ == i + 2; }));
  }
  release_held();
  EXPECT_TRUE(a.read_line());
  for (auto& w : waiting) EXPECT_TRUE(w->read_line());
  EXPECT_EQ(log(), (std::vector<std::string>{"hold", "hold1", "hold2", "hold3", "hold4"}));
}

TEST_F(AgentConnectionTest, NinthClientWaitsForAFreeSlot) {
  start();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 8; ++i) {
    clients.push_back(std::make_unique<Client>(socket_path()));
    ASSERT_TRUE(clients.back()->send(eval_line("c" + std::to_string(i))));
    ASSERT_TRUE(clients.back()->read_line());
  }
  Client ninth(socket_path(), 300);
  ASSERT_TRUE(ninth.connected());  // in the listen backlog
  ASSERT_TRUE(ninth.send(eval_line("ninth")));
  EXPECT_FALSE(ninth.read_line());
  EXPECT_EQ(ninth.last_end(), Client::End::kTimedOut);
  clients[3]->close();
  ninth.set_read_limit(5000);
  EXPECT_EQ(ninth.read_line(), R"({"ok":true,"result":{"js":"ninth","op":"eval"}})");
}

// A client that never reads a reply larger than the socket's buffers: the
// write gives up at its limit, the connection closes and the session still
// learns that the write ended.
TEST_F(AgentConnectionTest, UnreadReplyClosesAfterWriteLimit) {
  start();
  Client c(socket_path());
  ASSERT_TRUE(c.send(eval_line("big")));
  auto sent = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return written_ == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - sent, milliseconds(250));
  EXPECT_TRUE(c.drain_until_closed());
  // The others are still served.
  Client d(socket_path());
  ASSERT_TRUE(d.send(eval_line("d")));
  EXPECT_TRUE(d.read_line());
}

TEST_F(AgentConnectionTest, ReleaseClosesEveryConnection) {
  start();
  Client idle(socket_path());
  Client waiting(socket_path());
  ASSERT_TRUE(idle.send(eval_line("x")));
  ASSERT_TRUE(idle.read_line());
  ASSERT_TRUE(waiting.send(eval_line("hold")));
  ASSERT_TRUE(eventually([&] { return taken_ == 1; }));
  drop_socket();
  EXPECT_TRUE(idle.closed_without_output());
  // The held request's reply sender is dropped with the session: the
  // connection may say so before it is aborted; either way it closes.
  auto last = waiting.read_line();
  if (last) {
    EXPECT_EQ(*last, error_line("browser request cancelled"));
  }
  EXPECT_TRUE(waiting.closed_without_output());
  EXPECT_FALSE(Client(socket_path()).connected());
}

}  // namespace
}  // namespace vorn::test
