#pragma once

// A channel for exactly one value between two tasks on the one thread. The
// receiver learns either the value or that the sender went away without
// sending; waits are on a timer, so abandoning one loses nothing.

#include <memory>
#include <optional>
#include <utility>

#include "support/queue.h"

namespace vorn {

namespace one_shot_detail {

template <class T>
struct State {
  explicit State(const asio::any_io_executor& ex) : changed(ex) {}
  std::optional<T> value;
  bool sender_gone = false;  // sent or dropped
  bool receiver_gone = false;
  Notifier changed;
};

}  // namespace one_shot_detail

template <class T>
class OneShotSender {
 public:
  OneShotSender() = default;
  explicit OneShotSender(std::shared_ptr<one_shot_detail::State<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotSender() { release(); }

  // Delivers `value` and gives up the sender; later sends do nothing. A value
  // whose receiver is gone is dropped at once.
  void send(T value) {
    if (!state_) return;
    if (!state_->receiver_gone) state_->value = std::move(value);
    release();
  }

  bool receiver_gone() const { return !state_ || state_->receiver_gone; }

 private:
  void release() {
    if (!state_) return;
    state_->sender_gone = true;
    state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  OneShotReceiver() = default;
  explicit OneShotReceiver(std::shared_ptr<one_shot_detail::State<T>> s) : state_(std::move(s)) {}
  OneShotReceiver(OneShotReceiver&&) noexcept = default;
  OneShotReceiver& operator=(OneShotReceiver&& o) noexcept {
    if (this != &o) {
      release();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotReceiver() { release(); }

  // The value once it is sent; nullopt when the sender went away without
  // sending, or when `deadline` passed first. Takes the value: a second call
  // yields nullopt.
  awaitable<std::optional<T>> receive_until(Deadline deadline = kNoDeadline) {
    for (;;) {
      if (!state_) co_return std::nullopt;
      if (state_->value) {
        std::optional<T> v = std::move(state_->value);
        state_->value.reset();
        co_return v;
      }
      if (state_->sender_gone) co_return std::nullopt;
      if (!co_await state_->changed.wait_until(deadline)) co_return std::nullopt;
    }
  }

 private:
  void release() {
    if (!state_) return;
    state_->receiver_gone = true;
    state_->value.reset();
    state_.reset();
  }

  std::shared_ptr<one_shot_detail::State<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_one_shot(const asio::any_io_executor& ex) {
  auto state = std::make_shared<one_shot_detail::State<T>>(ex);
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace vorn
