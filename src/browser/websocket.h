#pragma once

// The client side of one WebSocket to the browser's DevTools endpoint. Beast's
// WebSocket is costly to compile, so it lives only behind this header.

#include <memory>
#include <optional>
#include <string>

#include "support/async.h"
#include "support/error.h"

namespace vorn {

class WebSocket {
 public:
  // Opens a client connection to a "ws://host:port/path" URL, where host is a
  // literal IP address, with the client's default settings. Messages may be
  // up to 256 MiB: accessibility trees and screenshots run to tens of MB.
  static awaitable<Result<std::unique_ptr<WebSocket>>> connect(std::string url);

  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  // Reads the next text message, skipping binary ones (pings are answered
  // inside). nullopt when the peer closed the connection: a close frame or the
  // end of the stream. At most one read may be in flight, and a read must not
  // be cancelled: the stream is unusable afterwards.
  awaitable<Result<std::optional<std::string>>> read_text();

  // Writes one text message and waits until it is handed to the socket. At
  // most one write may be in flight; it may run alongside a read.
  awaitable<Status> write_text(std::string text);

  // Closes the TCP connection at once; reads and writes in flight fail.
  void close();

 private:
  struct Impl;
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
