/*
 * Tests with_deadline. It yields the wrapped coroutine's value when that finishes before the
 * deadline. When the deadline passes first, it yields an empty optional without waiting for the
 * slower coroutine to finish.
 */
#include "support/async.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

// Spawns the coroutine on io and runs io until no work is left. It rethrows any exception passed
// to the completion handler and returns the stored value.
template <class T>
T run(asio::io_context& io, awaitable<T> a) {
  std::optional<T> out;
  asio::co_spawn(io, std::move(a), [&](std::exception_ptr e, T v) {
    if (e) std::rethrow_exception(e);
    out = std::move(v);
  });
  io.run();
  return std::move(*out);
}

// Waits d on a steady timer bound to the current executor, then returns v.
awaitable<int> sleep_then(milliseconds d, int v) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(use_nothrow);
  co_return v;
}

TEST(WithDeadline, ValueWhenInTime) {
  asio::io_context io;
  auto r = run(io, with_deadline(sleep_then(milliseconds(1), 7), deadline_after(milliseconds(500))));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 7);
}

TEST(WithDeadline, NulloptWhenLate) {
  asio::io_context io;
  auto start = Clock::now();
  auto r = run(io, with_deadline(sleep_then(milliseconds(5000), 7), deadline_after(milliseconds(20))));
  EXPECT_FALSE(r.has_value());
  // The elapsed-time bound shows that the 5000 ms sleep is cut off rather than run to its end.
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

}  // namespace
}  // namespace vorn
