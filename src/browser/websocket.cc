#include "browser/websocket.h"

#include <charconv>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

namespace vorn {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// 256 MiB, set on the stream in connect before the handshake.
constexpr size_t kReadMessageMax = size_t{256} << 20;

struct WsUrl {
  std::string host;  // as written, brackets included for IPv6: the Host header
  asio::ip::address address;
  uint16_t port = 0;
  std::string target;
};

Result<WsUrl> parse_ws_url(std::string_view url) {
  constexpr std::string_view kScheme = "ws://";
  Error invalid("invalid WebSocket URL " + std::string(url));
  if (!url.starts_with(kScheme)) return invalid;
  std::string_view rest = url.substr(kScheme.size());
  size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  WsUrl out;
  out.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  size_t colon = authority.rfind(':');
  // The last ':' is taken as the port separator; an authority ending in ']' such as "[::1]" has no
  // port, and its last ':' would lie inside the brackets.
  if (colon == std::string_view::npos || authority.ends_with(']')) return invalid;
  std::string_view host = authority.substr(0, colon);
  std::string_view port = authority.substr(colon + 1);
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), out.port);
  // A port too large for uint16_t, such as 65536, makes from_chars report out of range and is
  // refused.
  if (port.empty() || ec != std::errc() || end != port.data() + port.size()) return invalid;
  out.host = std::string(authority);
  std::string_view bare = host;
  if (bare.starts_with('[') && bare.ends_with(']')) bare = bare.substr(1, bare.size() - 2);
  error_code aec;
  out.address = asio::ip::make_address(std::string(bare), aec);
  if (aec) return std::move(invalid).caused_by("the host must be an IP address");
  return out;
}

}  // namespace

struct WebSocket::Impl {
  explicit Impl(const asio::any_io_executor& ex) : ws(ex) {}
  websocket::stream<tcp::socket> ws;
  beast::flat_buffer buffer;
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

awaitable<Result<std::unique_ptr<WebSocket>>> WebSocket::connect(std::string url) {
  auto parsed = parse_ws_url(url);
  if (!parsed) co_return std::move(parsed).error();
  auto impl = std::make_unique<Impl>(co_await asio::this_coro::executor);
  auto& tcp_socket = impl->ws.next_layer();
  auto [cec] = co_await tcp_socket.async_connect(tcp::endpoint(parsed->address, parsed->port),
                                                 use_nothrow);
  if (cec) co_return Error(cec.message());
  impl->ws.read_message_max(kReadMessageMax);
  auto [hec] = co_await impl->ws.async_handshake(parsed->host, parsed->target, use_nothrow);
  if (hec) co_return Error(hec.message());
  co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

awaitable<Result<std::optional<std::string>>> WebSocket::read_text() {
  for (;;) {
    auto& buffer = impl_->buffer;
    buffer.clear();
    auto [ec, n] = co_await impl_->ws.async_read(buffer, use_nothrow);
    // A close frame, end of stream and a connection reset all count as the peer closing, not as
    // errors.
    if (ec == websocket::error::closed || ec == asio::error::eof ||
        ec == asio::error::connection_reset) {
      co_return std::optional<std::string>();
    }
    if (ec) co_return Error(ec.message());
    // Binary messages loop back for the next message; the buffer is cleared at the top of each
    // pass.
    if (!impl_->ws.got_text()) continue;
    co_return std::optional<std::string>(beast::buffers_to_string(buffer.data()));
  }
}

awaitable<Status> WebSocket::write_text(std::string text) {
  impl_->ws.text(true);
  auto [ec, n] = co_await impl_->ws.async_write(asio::buffer(text), use_nothrow);
  if (ec) co_return Error(ec.message());
  co_return ok_status();
}

// Shuts down and closes the TCP layer directly, with no WebSocket close handshake; errors from
// either step are ignored.
void WebSocket::close() {
  error_code ignored;
  impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
  impl_->ws.next_layer().close(ignored);
}

}  // namespace vorn
