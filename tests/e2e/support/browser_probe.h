#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "support/async.h"

namespace vorn::test {

// The fake browser executable built with the tests.
std::string fake_browser();

// True while `pid` names a process that has not ended (a zombie has ended).
bool process_running(pid_t pid);

// True while some process of group `pgid` has not ended.
bool group_running(pid_t pgid);

// Polls `done` every 10 ms until it holds or `limit` passes; returns its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs one coroutine to completion on a fresh io_context.
template <class T>
T run_async(awaitable<T> op) {
  asio::io_context io;
  std::optional<T> result;
  auto body = [&result, op = std::move(op)]() mutable -> awaitable<void> {
    result.emplace(co_await std::move(op));
  };
  asio::co_spawn(io, std::move(body), asio::detached);
  io.run();
  return std::move(*result);
}

// Sets an environment variable for the life of the guard (unset with nullopt).
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace vorn::test
