/*
 * Serves one agent connection, one line at a time. LineReader pulls newline-terminated lines
 * through a fixed 8 KiB buffer and keeps any extra bytes for the next call. serve_agent_connection
 * parses each line as JSON and then as a request body; errors from parsing are answered on the
 * spot, with a schema hint added. A good request goes through hand_off, which waits for room on
 * the shared capacity-1 queue and then for the session's reply on a one-shot channel. Once a reply
 * has been written, the `written` sender is signalled so the session knows the write attempt is
 * over.
 */
#include "agent/agent_connection.h"

#include <array>
#include <cstring>
#include <string>

#include "agent/reply.h"

namespace vorn {

namespace {

constexpr const char* kFramingError = "expected a JSON line no larger than 64 KiB";
constexpr const char* kBusy = "browser busy; try again after the current request finishes";
constexpr const char* kClosed = "browser closed";
constexpr const char* kCancelled = "browser request cancelled";
constexpr const char* kSchemaHint = "; see vorn-agent schema";

// Reads one line at a time through a fixed buffer; bytes of later lines stay
// in the buffer for the next call, so pipelined requests are served in order.
class LineReader {
 public:
  explicit LineReader(AgentStream& stream) : stream_(stream) {}

  enum class Outcome {
    kLine,     // `line()` ends in "\n" (and may still be too long)
    kTooLong,  // kLineReadCap bytes without a "\n"
    kEnd,      // the stream ended; `line()` holds what came before
    kFailed,   // the read failed or was cancelled
  };

  awaitable<Outcome> read_line() {
    line_.clear();
    for (;;) {
      if (pos_ < end_) {
        // Capping n keeps line_ within kLineReadCap. For example, if line_ already holds 65530
        // bytes and the buffer holds 100, then n is 7.
        size_t n = std::min(end_ - pos_, kLineReadCap - line_.size());
        const char* start = buffer_.data() + pos_;
        if (const void* nl = std::memchr(start, '\n', n)) {
          size_t take = static_cast<const char*>(nl) - start + 1;
          line_.append(start, take);
          pos_ += take;
          co_return Outcome::kLine;
        }
        line_.append(start, n);
        pos_ += n;
        // A line of exactly kLineReadCap bytes that ends in "\n" returns kLine from the code
        // above, even though it is longer than kMaxLineBytes; the caller rejects it by its size.
        if (line_.size() >= kLineReadCap) co_return Outcome::kTooLong;
      }
      auto [ec, n] = co_await stream_.async_read_some(asio::buffer(buffer_), use_nothrow);
      // At end of stream, any partial line stays in line_ so the caller can tell a clean close
      // from a cut-off line.
      if (ec == asio::error::eof) co_return Outcome::kEnd;
      if (ec) co_return Outcome::kFailed;
      pos_ = 0;
      end_ = n;
    }
  }

  const std::string& line() const { return line_; }

 private:
  AgentStream& stream_;
  std::array<char, kReadBufferBytes> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  std::string line_;
};

// Hands `body` to the session loop and waits for its reply envelope.
awaitable<Json> hand_off(RequestBody body, Json raw, RequestQueue& requests,
                         OneShotSender<std::monostate>& written, const AgentLimits& limits) {
  auto ex = co_await asio::this_coro::executor;
  auto [reply_tx, reply_rx] = make_one_shot<Json>(ex);
  auto [written_tx, written_rx] = make_one_shot<std::monostate>(ex);
  AgentRequest request{std::move(body), std::move(raw), std::move(reply_tx), std::move(written_rx)};
  // Waits at most limits.handoff (2 s by default) for room while another request fills the single
  // slot.
  switch (co_await requests.push_until(request, deadline_after(limits.handoff))) {
    case RequestQueue::PushOutcome::kTimedOut:
      co_return error_reply_from_str(kBusy);
    case RequestQueue::PushOutcome::kClosed:
      co_return error_reply_from_str(kClosed);
    case RequestQueue::PushOutcome::kPushed:
      break;
  }
  // The caller receives the `written` sender only once the request is queued; before that, no
  // session holds the matching receiver.
  written = std::move(written_tx);
  auto reply = co_await reply_rx.receive_until(kNoDeadline);
  // An empty result means the session dropped `reply` without sending it.
  if (!reply) co_return error_reply_from_str(kCancelled);
  co_return std::move(*reply);
}

}  // namespace

awaitable<void> serve_agent_connection(AgentStream stream, std::shared_ptr<RequestQueue> requests,
                                       AgentLimits limits) {
  LineReader reader(stream);
  for (;;) {
    auto read = co_await with_deadline(reader.read_line(), deadline_after(limits.line_idle));
    if (!read || *read == LineReader::Outcome::kFailed) co_return;
    const std::string& line = reader.line();
    // A stream that ends between lines closes quietly. A last line without "\n" falls through to
    // the framing error below.
    if (*read == LineReader::Outcome::kEnd && line.empty()) co_return;
    if (*read != LineReader::Outcome::kLine || line.size() > kMaxLineBytes) {
      (void)co_await write_reply(error_reply_from_str(kFramingError), stream, limits.reply_write);
      co_return;
    }

    Json reply;
    OneShotSender<std::monostate> written;
    auto value = parse_json(line);
    if (!value) {
      reply = error_reply_from_string(value.error().message() + kSchemaHint);
    } else if (auto body = read_request_body(*value); !body) {
      reply = error_reply_from_string(body.error().message() + kSchemaHint);
    } else {
      reply = co_await hand_off(std::move(*body), std::move(*value), *requests, written, limits);
    }
    Status sent = co_await write_reply(std::move(reply), stream, limits.reply_write);
    // This is signalled whether the write succeeded or not, as the AgentRequest contract requires.
    written.send({});
    if (!sent) co_return;
  }
}

}  // namespace vorn
