#pragma once

// The program's one shape for asynchronous code: C++20 coroutines on a single
// io_context thread, errors as values, every wait bounded by a deadline.

#include <chrono>
#include <optional>
#include <tuple>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vorn {

namespace asio = boost::asio;
using asio::awaitable;
using boost::system::error_code;

// Completion token that reports errors as values instead of throwing.
inline constexpr auto use_nothrow = asio::as_tuple(asio::use_awaitable);

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;
using std::chrono::milliseconds;

// A bounded channel of values; receiving with use_nothrow yields {ec, value}.
template <class... T>
using Channel = asio::experimental::channel<void(error_code, T...)>;

// Races `op` against `deadline`. Returns nullopt when the deadline passed first;
// `op` is then cancelled at its current wait. `op` must not throw.
template <class T>
awaitable<std::optional<T>> with_deadline(awaitable<T> op, Deadline deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto r = co_await (std::move(op) || timer.async_wait(use_nothrow));
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return std::nullopt;
}

// As above for an operation with no value; true when it finished in time.
inline awaitable<bool> with_deadline(awaitable<void> op, Deadline deadline) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  auto r = co_await (std::move(op) || timer.async_wait(use_nothrow));
  co_return r.index() == 0;
}

inline Deadline deadline_after(Clock::duration d) { return Clock::now() + d; }

}  // namespace vorn
