#pragma once

// Runs a bound agent socket on a loop thread with a scripted fake session in
// front of it, so tests can drive it from real blocking clients.
//
// The fake session takes requests one at a time. A single request
// {"op":"eval","js":CMD} follows CMD:
//   "hold…" wait until release_held(), then answer as usual;
//   "drop"  drop the reply unsent;
//   "close" close the request channel and drop the reply;
//   "big"   answer with a reply of several megabytes;
// anything else, and every batch, is answered at once: a single request with
// its raw JSON, a batch with {"batch":<number of actions>}.

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent/agent_socket.h"
#include "unit/agent/socket_test_support.h"

namespace vorn::test {

inline std::string eval_line(const std::string& cmd) {
  return R"({"op":"eval","js":")" + cmd + "\"}\n";
}

inline std::string error_line(const std::string& message) {
  Json reply = {{"error", message}, {"ok", false}};
  return to_json_line(reply);
}

class AgentSocketFixture : public ::testing::Test {
 protected:
  // Limits short enough for tests that wait for them to pass.
  static AgentLimits fast_limits() {
    AgentLimits l;
    l.line_idle = std::chrono::milliseconds(3000);
    l.handoff = std::chrono::milliseconds(300);
    l.reply_write = std::chrono::milliseconds(300);
    l.accept_retry = std::chrono::milliseconds(20);
    return l;
  }

  std::string socket_path() const { return dir_.file("agent.sock"); }

  void start(AgentLimits limits = fast_limits()) {
    thread_ = std::thread([this] { io_.run(); });
    on_io([&] {
      auto bound = bind_agent_socket(io_.get_executor(), socket_path(), limits);
      ASSERT_TRUE(bound.ok()) << bound.error().message();
      socket_.emplace(std::move(*bound));
      asio::co_spawn(io_, run_session(), asio::detached);
    });
  }

  void TearDown() override {
    if (!thread_.joinable()) return;
    on_io([&] {
      stop_ = true;
      changed_.notify_all();
    });
    while (!session_finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    on_io([&] { socket_.reset(); });
    work_.reset();
    thread_.join();
  }

  // Runs `f` on the loop thread and waits for it.
  template <class F>
  void on_io(F f) {
    std::promise<void> done;
    asio::post(io_, [&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

  void release_held() {
    on_io([&] {
      release_ = true;
      changed_.notify_all();
    });
  }

  void drop_socket() {
    on_io([&] {
      stop_ = true;
      changed_.notify_all();
    });
    while (!session_finished_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    on_io([&] { socket_.reset(); });
  }

  // Waits up to 5 s for `done()` to hold.
  template <class F>
  static bool eventually(F done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
  }

  // The commands of the requests taken so far, in order.
  std::vector<std::string> log() {
    std::vector<std::string> copy;
    on_io([&] { copy = log_; });
    return copy;
  }

  std::atomic<int> taken_{0};
  std::atomic<int> written_{0};

 private:
  awaitable<void> run_session() {
    RequestQueue& requests = socket_->requests();
    for (;;) {
      auto request = co_await requests.pop_until(deadline_after(std::chrono::milliseconds(20)));
      if (!request) {
        if (stop_ || requests.closed()) break;
        continue;
      }
      ++taken_;
      co_await serve(std::move(*request), requests);
    }
    session_finished_ = true;
  }

  awaitable<void> serve(AgentRequest request, RequestQueue& requests) {
    Json result;
    std::string cmd;
    if (std::holds_alternative<SingleRequest>(request.body)) {
      result = request.raw;
      if (request.raw.is_object() && request.raw.contains("js") && request.raw["js"].is_string())
        cmd = request.raw["js"].get<std::string>();
    } else {
      result = {{"batch", std::get<BatchRequest>(request.body).actions.size()}};
    }
    log_.push_back(cmd);
    if (cmd.starts_with("hold")) {
      while (!release_ && !stop_) co_await changed_.wait_until(kNoDeadline);
      release_ = false;
      if (stop_) co_return;  // a session that ends drops the reply it owes
    }
    if (cmd == "drop") co_return;
    if (cmd == "close") {
      requests.close();
      co_return;
    }
    if (cmd == "big") result = std::string(8 << 20, 'x');
    Json envelope = {{"ok", true}, {"result", std::move(result)}};
    auto written = std::move(request.written);
    request.reply.send(std::move(envelope));
    if (co_await written.receive_until(deadline_after(std::chrono::seconds(10)))) ++written_;
  }

  PrivateDir dir_;
  asio::io_context io_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
  std::thread thread_;
  std::optional<AgentSocket> socket_;
  Notifier changed_{io_.get_executor()};
  std::vector<std::string> log_;
  bool stop_ = false;
  bool release_ = false;
  std::atomic<bool> session_finished_{false};
};

}  // namespace vorn::test
