/*
 * Tests the coroutine Queue and Notifier on a single io_context. pop_until and push_until wait
 * until a deadline; on timeout they return nothing or an outcome other than kPushed. A wait that
 * times out or loses a race must leave no trace: it takes no item and keeps no place in line.
 * close wakes waiters and makes later pushes fail. Notifier::wait_any resumes once, however many
 * of its notifiers ring.
 */
#include "support/queue.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Each test spawns detached coroutines onto io_ and then calls run, which returns once no work
// remains. in(ms) gives a deadline ms from now.
class QueueTest : public ::testing::Test {
 protected:
  // Takes the lambda itself: co_spawn keeps it alive while its coroutine runs.
  template <class F>
  void spawn(F f) { asio::co_spawn(io_, std::move(f), asio::detached); }
  void run() { io_.run(); }
  static Deadline in(int ms) { return deadline_after(milliseconds(ms)); }

  asio::io_context io_;
};

TEST_F(QueueTest, AbandonedPopLosesNothing) {
  Queue<int> q(io_.get_executor(), 4);
  std::vector<std::string> log;
  spawn([&]() -> awaitable<void> {
    // The first pop times out on the empty queue. The value pushed afterwards must reach the
    // second pop, not the abandoned one.
    auto first = co_await q.pop_until(in(10));
    log.push_back(first ? "value" : "timeout");
    EXPECT_TRUE(q.try_push(42));
    auto second = co_await q.pop_until(in(100));
    log.push_back(second ? std::to_string(*second) : "timeout");
  });
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"timeout", "42"}));
}

TEST_F(QueueTest, PushersServedInOrderAndTimeoutsStepAside) {
  // Room for one item, which 'held' takes, so each pusher below has to wait.
  Queue<std::string> q(io_.get_executor(), 1);
  std::vector<std::string> log;
  ASSERT_TRUE(q.try_push("held"));
  auto pusher = [&](std::string name, int limit_ms) {
    return [&q, &log, name, limit_ms]() mutable -> awaitable<void> {
      auto out = co_await q.push_until(name, in(limit_ms));
      if (out != Queue<std::string>::PushOutcome::kPushed) log.push_back(name + " timed out");
    };
  };
  // a, b and c wait in spawn order, and b gives up after 20 ms and must drop out of line.
  spawn(pusher("a", 5000));
  spawn(pusher("b", 20));
  spawn(pusher("c", 5000));
  spawn([&]() -> awaitable<void> {
    // Well after b's limit, even on a loaded machine.
    asio::steady_timer t(co_await asio::this_coro::executor, milliseconds(400));
    co_await t.async_wait(use_nothrow);
    for (int i = 0; i < 3; ++i) {
      auto v = co_await q.pop_until(in(5000));
      log.push_back(v ? *v : "none");
    }
  });
  run();
  // The pops see the held item, then a and c in the order they started waiting.
  EXPECT_EQ(log, (std::vector<std::string>{"b timed out", "held", "a", "c"}));
}

TEST_F(QueueTest, CloseWakesWaiters) {
  Queue<int> q(io_.get_executor(), 1);
  bool woke = false;
  spawn([&]() -> awaitable<void> {
    // This pop has kNoDeadline, so it ends through close and yields an empty optional.
    auto v = co_await q.pop_until(kNoDeadline);
    woke = !v.has_value();
  });
  spawn([&]() -> awaitable<void> {
    q.close();
    co_return;
  });
  run();
  EXPECT_TRUE(woke);
  // Once closed, the queue accepts no more items.
  EXPECT_FALSE(q.try_push(1));
}


TEST_F(QueueTest, PopThatLosesARaceTakesNothing) {
  Queue<int> q(io_.get_executor());
  std::optional<int> later;
  spawn([&]() -> awaitable<void> {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, milliseconds(20));
    // The item arrives in the same turn as the timer wins the race.
    asio::steady_timer feeder(co_await asio::this_coro::executor, milliseconds(20));
    feeder.async_wait([&](error_code) { q.try_push(7); });
    // The || operator from awaitable_operators yields a variant whose index tells which wait
    // finished first; index 0 is the pop.
    auto r = co_await (q.pop_until(kNoDeadline) || t.async_wait(use_nothrow));
    if (r.index() == 0) later = std::get<0>(r);
    // If the timer won, the cancelled pop must not have consumed 7, so a fresh pop still receives
    // it.
    if (!later) later = co_await q.pop_until(in(100));
  });
  run();
  EXPECT_EQ(later, 7);
}

TEST_F(QueueTest, WaitOnSeveralNotifiersResumesOnceAndLeavesNoTrace) {
  Notifier a(io_.get_executor());
  Notifier b(io_.get_executor());
  std::array<Notifier*, 2> both{&a, &b};
  std::vector<std::string> log;
  spawn([&]() -> awaitable<void> {
    co_await Notifier::wait_any(both);
    log.push_back("woken");
    // A wait that loses a race is off both notifiers before they next ring.
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, milliseconds(5));
    auto r = co_await (Notifier::wait_any(both) || t.async_wait(use_nothrow));
    log.push_back(r.index() == 1 ? "timer" : "notified");
    // After 5 ms only a rings, and that must wake the third wait.
    asio::steady_timer ring(co_await asio::this_coro::executor, milliseconds(5));
    ring.async_wait([&](error_code) { a.notify_all(); });
    co_await Notifier::wait_any(both);
    log.push_back("woken again");
  });
  // Both ring in one turn: the wait resumes once.
  spawn([&]() -> awaitable<void> {
    b.notify_all();
    a.notify_all();
    co_return;
  });
  run();
  // Exactly three entries: a second resumption of the first wait would add one.
  EXPECT_EQ(log, (std::vector<std::string>{"woken", "timer", "woken again"}));
}

}  // namespace
}  // namespace vorn
