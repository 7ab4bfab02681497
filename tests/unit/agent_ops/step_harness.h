#pragma once

// Runs page actions in unit tests without a browser. The context's
// connection and blocker are placeholders that must never be used: a test
// either decides before any browser call or gives a deadline already passed,
// so that every call is refused before it touches the connection.

#include <chrono>
#include <optional>
#include <utility>

#include "main/session_state.h"
#include "main/step_context.h"
#include "support/async.h"

namespace vorn::test {

class StepHarness {
 public:
  StepHarness() : session_(new_session_state("S1")) {}

  SessionState& session() { return session_; }

  StepContext context(Deadline deadline = Clock::now() + std::chrono::seconds(12)) {
    return StepContext{*reinterpret_cast<CdpConnection*>(&placeholder_),
                       *reinterpret_cast<const RequestBlocker*>(&placeholder_), viewport_,
                       deadline};
  }

  // Runs `op` on a fresh io_context until it finishes.
  template <class T>
  T run(awaitable<T> op) {
    asio::io_context io;
    std::optional<T> out;
    asio::co_spawn(
        io, [&out, op = std::move(op)]() mutable -> awaitable<void> {
          out.emplace(co_await std::move(op));
        },
        asio::detached);
    io.run();
    return std::move(*out);
  }

 private:
  alignas(std::max_align_t) unsigned char placeholder_[16] = {};
  Viewport viewport_;
  SessionState session_;
};

}  // namespace vorn::test
