#pragma once

// A browser stand-in for connection tests: a WebSocket server on 127.0.0.1
// that accepts one client and does exactly what a test's script says, so
// faults Chromium won't produce on demand can be staged.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "browser/cdp_connection.h"

#include "support/async.h"
#include "support/json.h"

namespace vorn::test {

class FakeCdpServer {
 public:
  explicit FakeCdpServer(asio::io_context& io);  // listens at once
  ~FakeCdpServer();

  std::string url() const;  // ws://127.0.0.1:<port>/devtools/browser/fake

  awaitable<void> accept();  // one client, handshake included

  // The next text message from the client; empty once the client is gone.
  awaitable<std::string> receive_text();
  // As receive_text, parsed; null once the client is gone.
  awaitable<Json> receive();

  awaitable<void> send_text(std::string text);
  awaitable<void> send(Json message);
  awaitable<void> send_binary(std::string data);
  awaitable<void> ping();
  awaitable<void> send_close();  // a close frame
  void drop();                   // ends the TCP stream without a close frame

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

using FakeScript = std::function<awaitable<void>(FakeCdpServer&)>;
using OurSide = std::function<awaitable<void>(CdpConnection&)>;

// Runs `script` as the browser and `body` on a connection to it, on one
// thread, until both have ended (at most the call limit plus 5 s).
void run_with_fake_browser(FakeScript script, OurSide body, milliseconds call_limit = kCdpCallLimit,
                           std::optional<BrowserProcess> process = std::nullopt);

}  // namespace vorn::test
