#pragma once

// Tasks that their owner can abort. Aborting cancels the wait the task is in
// and makes every later wait throw, so the task unwinds through its
// destructors; the abort takes effect when the loop next runs.

#include <functional>
#include <memory>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>

#include "support/async.h"

namespace vorn {

class TaskHandle {
 public:
  TaskHandle() = default;

  // Safe to call any number of times, also after the task ended.
  void abort() const {
    if (!state_ || state_->finished) return;
    asio::post(state_->executor, [s = state_] {
      if (!s->finished) s->signal.emit(asio::cancellation_type::terminal);
    });
  }

  bool finished() const { return !state_ || state_->finished; }

 private:
  struct State {
    explicit State(asio::any_io_executor ex) : executor(std::move(ex)) {}
    asio::any_io_executor executor;
    asio::cancellation_signal signal;
    bool finished = false;
  };
  friend TaskHandle spawn_task(const asio::any_io_executor&, awaitable<void>, std::function<void()>);

  std::shared_ptr<State> state_;
};

// Starts `task`; `on_exit` runs once it has ended, by returning, throwing or
// being aborted. Whatever the task throws stops here.
inline TaskHandle spawn_task(const asio::any_io_executor& ex, awaitable<void> task,
                             std::function<void()> on_exit = {}) {
  TaskHandle h;
  h.state_ = std::make_shared<TaskHandle::State>(ex);
  auto done = [s = h.state_, on_exit = std::move(on_exit)](std::exception_ptr) {
    s->finished = true;
    if (on_exit) on_exit();
  };
  asio::co_spawn(ex, std::move(task), asio::bind_cancellation_slot(h.state_->signal.slot(), std::move(done)));
  return h;
}

}  // namespace vorn
