#pragma once

// SIGINT and SIGTERM end the run like a session error, so whatever the run
// acquired (the browser, a throwaway profile, the agent socket file) is
// released as at any other end instead of being left behind.

#include <csignal>
#include <memory>
#include <optional>
#include <variant>

#include "support/async.h"
#include "support/error.h"
#include "support/queue.h"

namespace vorn {

class StopSignals {
 public:
  // From here on the two signals no longer end the process by themselves.
  explicit StopSignals(const asio::any_io_executor& ex);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // The error the run ends with ("interrupted by SIGTERM"), once a signal came.
  std::optional<Error> received() const;

  // Waits until a signal has come; takes nothing, so it may be abandoned.
  awaitable<void> wait() const;
  // Notified when a signal comes, for a wait on several sources at once.
  Notifier& raised() const;

  // Runs `op` unless a signal comes first; `op` is then abandoned at its
  // current wait and the result is the signal's error.
  template <class R>
  awaitable<R> unless_stopped(awaitable<R> op) const {
    using namespace asio::experimental::awaitable_operators;
    if (auto e = received()) co_return std::move(*e);
    auto r = co_await (std::move(op) || wait());
    if (r.index() == 0) co_return std::get<0>(std::move(r));
    co_return *received();
  }

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vorn
