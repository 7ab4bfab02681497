/*
 * Turns SIGINT and SIGTERM into a stored error plus a notification. The constructor arms one wait
 * on the signal set, and its handler holds a shared_ptr to the state so that the state stays valid
 * even if the handler runs after the StopSignals object is gone. received, raised and wait all
 * read that shared state.
 */
#include "main/stop_signals.h"

#include <string.h>

#include <boost/asio/signal_set.hpp>

#include "support/queue.h"

namespace vorn {

// Shared with the pending signal handler, which may run after we are gone.
struct StopSignals::State {
  explicit State(const asio::any_io_executor& ex) : signals(ex, SIGINT, SIGTERM), raised(ex) {}
  asio::signal_set signals;
  Notifier raised;
  std::optional<Error> error;
};

StopSignals::StopSignals(const asio::any_io_executor& ex) : state_(std::make_shared<State>(ex)) {
  state_->signals.async_wait([state = state_](const error_code& ec, int signo) {
    if (ec) return;
    // The handler does not re-arm the wait, so only the first signal is recorded.
    state->error = Error(std::string("interrupted by ") + (signo == SIGINT ? "SIGINT" : "SIGTERM"));
    state->raised.notify_all();
  });
}

StopSignals::~StopSignals() {
  error_code ignored;
  // Cancelling makes the pending handler run with an error code, so it returns without setting an
  // error.
  state_->signals.cancel(ignored);
}

std::optional<Error> StopSignals::received() const { return state_->error; }

Notifier& StopSignals::raised() const { return state_->raised; }

awaitable<void> StopSignals::wait() const {
  // The copy keeps the state alive while this coroutine is suspended, even if the StopSignals
  // object is destroyed.
  auto state = state_;
  while (!state->error) co_await state->raised.wait_until(kNoDeadline);
}

}  // namespace vorn
