#pragma once

// Queues for tasks on the one thread. Boost 1.81's buffered channels are left
// unusable when a waiting receive is cancelled (sends then block for good), so
// every wait here is a parked handler or a timer, both of which cancel
// cleanly: abandoning a wait at any point loses nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>

#include "support/async.h"

namespace vorn {

inline constexpr Deadline kNoDeadline = Clock::time_point::max();

// Wakes every coroutine that waits on it. Check your condition, then wait;
// on one thread nothing can slip in between. A wait without a deadline only
// parks its handler, and one with a deadline holds a single timer: waits are
// on the path of every request, so they avoid a race of sub-tasks.
class Notifier {
 public:
  explicit Notifier(const asio::any_io_executor& ex) : ex_(ex) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  // Waiters still parked are resumed, as after a notify_all.
  ~Notifier() { notify_all(); }

  // Wakes every waiter; each resumes later, never inside this call.
  void notify_all() {
    for (auto* wait : std::exchange(timed_, {})) {
      wait->woken = true;
      wait->timer.cancel();
    }
    for (auto& p : std::exchange(parked_, {})) finish(*p.waiter, this, error_code());
  }

  // Waits for the next notify_all. False when `deadline` passed first. A
  // cancelled wait (the other side of a race won) returns early.
  awaitable<bool> wait_until(Deadline deadline) {
    if (Clock::now() >= deadline) co_return false;
    if (deadline == kNoDeadline) {
      Notifier* self = this;
      co_await wait_any({&self, 1});
      co_return true;
    }
    Timed wait{asio::steady_timer(ex_, deadline)};
    timed_.push_back(&wait);
    auto [ec] = co_await wait.timer.async_wait(use_nothrow);
    // A woken wait is already off the list, and the notifier may be gone.
    if (!wait.woken) std::erase(timed_, &wait);
    co_return ec == asio::error::operation_aborted;
  }

  // Waits, with no deadline, for the next notify_all of any of `notifiers`
  // (at least one, each at most once), or until cancelled. One parked wait
  // instead of a race of sub-tasks: a loop fed from several sources checks
  // them all, then waits here.
  static awaitable<void> wait_any(std::span<Notifier* const> notifiers) {
    auto start = [notifiers](Handler handler) {
      auto waiter = std::make_shared<Waiter>(std::move(handler));
      for (Notifier* n : notifiers) {
        uint64_t id = n->next_id_++;
        n->parked_.push_back({id, waiter});
        waiter->places.push_back({n, id});
      }
      auto slot = waiter->handler.get_cancellation_slot();
      if (slot.is_connected()) {
        Waiter* raw = waiter.get();
        slot.assign([raw](asio::cancellation_type) {
          finish(*raw, nullptr, asio::error::operation_aborted);
        });
      }
    };
    (void)co_await asio::async_initiate<decltype(use_nothrow), void(error_code)>(start,
                                                                               use_nothrow);
  }

 private:
  using Handler = asio::any_completion_handler<void(error_code)>;
  struct Timed {
    asio::steady_timer timer;
    bool woken = false;
  };
  // A wait parked at one or more notifiers, which share it.
  struct Waiter {
    // Built in place: Boost 1.81's move assignment of a handler recurses.
    explicit Waiter(Handler h) : handler(std::move(h)) {}
    Handler handler;
    std::vector<std::pair<Notifier*, uint64_t>> places;
  };
  struct Parked {
    uint64_t id;
    std::shared_ptr<Waiter> waiter;
  };

  // Takes `waiter` off every notifier but `from` (which already let go of
  // it) and resumes it later with `ec`. A cancellation (no `from`) runs
  // inside the slot's handler, which must not be cleared under itself.
  static void finish(Waiter& waiter, Notifier* from, error_code ec) {
    if (!waiter.handler) return;
    auto slot = waiter.handler.get_cancellation_slot();
    if (from && slot.is_connected()) slot.clear();
    Handler handler = std::move(waiter.handler);
    auto places = std::move(waiter.places);  // `waiter` may die below
    asio::any_io_executor ex = places.front().first->ex_;
    for (auto [n, id] : places) {
      if (n != from) n->forget(id);
    }
    asio::post(ex, [handler = std::move(handler), ec]() mutable { std::move(handler)(ec); });
  }

  void forget(uint64_t id) {
    std::erase_if(parked_, [id](const Parked& p) { return p.id == id; });
  }

  asio::any_io_executor ex_;
  std::vector<Parked> parked_;
  std::vector<Timed*> timed_;
  uint64_t next_id_ = 0;
};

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

  // Notified on every push and at close, for a wait on several sources at
  // once (Notifier::wait_any).
  Notifier& readable() { return readable_; }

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
