#pragma once

// A scripted browser for session tests: records every command it receives
// and answers those a test's responder chooses, so what the session sends
// (and in which order) can be checked exactly.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "unit/browser/fake_cdp_server.h"

namespace vorn::test {

// The reply (or any messages) to send back for one command; none for silence.
using Responder = std::function<std::vector<Json>(const Json& command)>;

struct CommandLog {
  std::vector<Json> seen;

  // "Method" or "Method@session" of each command, in order.
  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : seen) {
      std::string m = c.value("method", "");
      if (c.contains("sessionId")) m += "@" + c["sessionId"].get<std::string>();
      out.push_back(m);
    }
    return out;
  }

  FakeScript script(Responder respond = nullptr) {
    return [this, respond](FakeCdpServer& s) -> awaitable<void> {
      for (;;) {
        Json command = co_await s.receive();
        if (command.is_null()) co_return;
        seen.push_back(command);
        if (!respond) continue;
        for (auto& m : respond(command)) co_await s.send(std::move(m));
      }
    };
  }
};

// Answers every command with an empty result.
inline std::vector<Json> empty_result(const Json& command) {
  Json reply = {{"id", command["id"]}, {"result", Json::object()}};
  return {reply};
}

}  // namespace vorn::test
