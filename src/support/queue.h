#pragma once

// Queues for tasks on the one thread. Boost 1.81's buffered channels are left
// unusable when a waiting receive is cancelled (sends then block for good), so
// every wait here is on a timer, which cancels cleanly: abandoning a wait at
// any point loses nothing.

#include <cstddef>
#include <deque>
#include <limits>
#include <optional>
#include <utility>

#include "support/async.h"

namespace vorn {

// Wakes every coroutine that waits on it. Check your condition, then wait;
// on one thread nothing can slip in between.
class Notifier {
 public:
  explicit Notifier(const asio::any_io_executor& ex) : timer_(ex, Clock::time_point::max()) {}

  void notify_all() { timer_.cancel(); }

  // Waits for the next notify_all. False when `deadline` passed first.
  awaitable<bool> wait_until(Deadline deadline) {
    if (Clock::now() >= deadline) co_return false;
    auto wait = [this]() -> awaitable<void> { co_await timer_.async_wait(use_nothrow); };
    co_return co_await with_deadline(wait(), deadline);
  }

 private:
  asio::steady_timer timer_;
};

inline constexpr Deadline kNoDeadline = Clock::time_point::max();

// A FIFO queue with an optional capacity. Waiting pushers are served in the
// order they began waiting.
template <class T>
class Queue {
 public:
  explicit Queue(const asio::any_io_executor& ex,
                 size_t capacity = std::numeric_limits<size_t>::max())
      : capacity_(capacity), readable_(ex), writable_(ex) {}

  bool closed() const { return closed_; }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }

  // Fails (returning false) when the queue is full or closed.
  bool try_push(T item) {
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(std::move(item));
    readable_.notify_all();
    return true;
  }

  enum class PushOutcome { kPushed, kTimedOut, kClosed };

  // Waits for room until `deadline`. On failure `item` is left untouched.
  awaitable<PushOutcome> push_until(T& item, Deadline deadline) {
    uint64_t ticket = next_ticket_++;
    for (;;) {
      if (closed_) break;
      if (items_.size() < capacity_ && ticket == serving_) {
        items_.push_back(std::move(item));
        ++serving_;
        readable_.notify_all();
        writable_.notify_all();
        co_return PushOutcome::kPushed;
      }
      if (!co_await writable_.wait_until(deadline) || co_await was_cancelled()) {
        // Give up our place in line without holding up those behind us.
        abandoned_.push_back(ticket);
        skip_abandoned();
        writable_.notify_all();
        co_return PushOutcome::kTimedOut;
      }
      skip_abandoned();
    }
    co_return PushOutcome::kClosed;
  }

  std::optional<T> try_pop() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    writable_.notify_all();
    return item;
  }

  // Waits for an item until `deadline`; nullopt on time-out, or when the queue
  // is closed and drained.
  awaitable<std::optional<T>> pop_until(Deadline deadline) {
    for (;;) {
      if (auto item = try_pop()) co_return item;
      if (closed_) co_return std::nullopt;
      // A wait that lost a race (awaitable operator ||) is resumed once more
      // after its cancellation: it must not take an item nobody will read.
      if (!co_await readable_.wait_until(deadline) || co_await was_cancelled()) co_return std::nullopt;
    }
  }

  // Waits, taking nothing, until something may have changed: returns at once
  // when an item is ready or the queue is closed, else after the next push or
  // close, at `deadline`, or early; the caller looks again. Abandoning it in a
  // wait on several sources is therefore always safe.
  awaitable<void> wait_ready_until(Deadline deadline) {
    if (!items_.empty() || closed_) co_return;
    co_await readable_.wait_until(deadline);
  }

  // Wakes every waiter; no push succeeds afterwards. Queued items can still be popped.
  void close() {
    closed_ = true;
    readable_.notify_all();
    writable_.notify_all();
  }

 private:
  static awaitable<bool> was_cancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
  }

  void skip_abandoned() {
    for (bool moved = true; moved;) {
      moved = false;
      for (auto it = abandoned_.begin(); it != abandoned_.end(); ++it) {
        if (*it == serving_) {
          abandoned_.erase(it);
          ++serving_;
          moved = true;
          break;
        }
      }
    }
  }

  std::deque<T> items_;
  size_t capacity_;
  Notifier readable_;
  Notifier writable_;
  bool closed_ = false;
  uint64_t next_ticket_ = 0;
  uint64_t serving_ = 0;
  std::deque<uint64_t> abandoned_;
};

}  // namespace vorn
