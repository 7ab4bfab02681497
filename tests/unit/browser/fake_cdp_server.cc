#include "unit/browser/fake_cdp_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace vorn::test {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct FakeCdpServer::Impl {
  // Port 0 asks the system for a free port; url reads the chosen one back from the acceptor.
  explicit Impl(asio::io_context& io)
      : acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), ws(io) {}
  tcp::acceptor acceptor;
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
};

FakeCdpServer::FakeCdpServer(asio::io_context& io) : impl_(std::make_unique<Impl>(io)) {}
FakeCdpServer::~FakeCdpServer() = default;

std::string FakeCdpServer::url() const {
  return "ws://127.0.0.1:" + std::to_string(impl_->acceptor.local_endpoint().port()) +
         "/devtools/browser/fake";
}

awaitable<void> FakeCdpServer::accept() {
  co_await impl_->acceptor.async_accept(impl_->ws.next_layer(), use_nothrow);
  // The incoming message limit is 256 << 20 bytes, 256 MiB, and it is set before the handshake, so
  // it applies to every later read.
  impl_->ws.read_message_max(size_t{256} << 20);
  co_await impl_->ws.async_accept(use_nothrow);
}

awaitable<std::string> FakeCdpServer::receive_text() {
  // Binary messages are skipped by looping; a read error returns an empty string, which an empty
  // text message also produces.
  for (;;) {
    impl_->buffer.clear();
    auto [ec, n] = co_await impl_->ws.async_read(impl_->buffer, use_nothrow);
    if (ec) co_return std::string();
    if (impl_->ws.got_text()) co_return beast::buffers_to_string(impl_->buffer.data());
  }
}

awaitable<Json> FakeCdpServer::receive() {
  auto text = co_await receive_text();
  if (text.empty()) co_return Json(nullptr);
  co_return Json::parse(text);
}

awaitable<void> FakeCdpServer::send_text(std::string text) {
  // The stream keeps the last text or binary setting, so each send sets its own mode before
  // writing.
  impl_->ws.text(true);
  co_await impl_->ws.async_write(asio::buffer(text), use_nothrow);
}

awaitable<void> FakeCdpServer::send(Json message) { co_await send_text(message.dump()); }

awaitable<void> FakeCdpServer::send_binary(std::string data) {
  impl_->ws.binary(true);
  co_await impl_->ws.async_write(asio::buffer(data), use_nothrow);
}

awaitable<void> FakeCdpServer::ping() { co_await impl_->ws.async_ping({}, use_nothrow); }

awaitable<void> FakeCdpServer::send_close() {
  co_await impl_->ws.async_close(websocket::close_code::normal, use_nothrow);
}

void FakeCdpServer::drop() {
  // Errors are discarded, so dropping a socket that is already closed does not throw.
  error_code ignored;
  impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  impl_->ws.next_layer().close(ignored);
}

void run_with_fake_browser(FakeScript script, OurSide body, milliseconds call_limit,
                           std::optional<BrowserProcess> process) {
  asio::io_context io;
  FakeCdpServer server(io);
  bool done = false;
  // Counts the two coroutines still running; each completion decrements it, and the second to
  // finish stops io.
  int running = 2;
  auto finished = [&](std::exception_ptr e) {
    if (e) ADD_FAILURE() << "exception escaped";
    if (--running == 0) io.stop();
  };
  asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        co_await server.accept();
        co_await script(server);
      },
      finished);
  asio::co_spawn(
      io,
      [&]() -> awaitable<void> {
        auto ws = co_await WebSocket::connect(server.url());
        if (!ws) {
          ADD_FAILURE() << ws.error().message();
          co_return;
        }
        CdpConnection conn(co_await asio::this_coro::executor, std::move(*ws), std::move(process),
                           call_limit);
        co_await body(conn);
        done = true;
      },
      finished);
  // Waits at most call_limit plus 5 s, for example 7 s for a 2 s limit; done is set only when body
  // returns, so a failed connect or a hang also fails the test here.
  io.run_for(call_limit + std::chrono::seconds(5));
  EXPECT_TRUE(done);
}

}  // namespace vorn::test
