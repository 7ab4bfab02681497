#include "browser/cdp_connection.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <utility>

#include "support/queue.h"

namespace vorn {

namespace {

constexpr milliseconds kExitPollInterval{25};

// A wait whose caller has lost interest (the other side of a race won) is
// still resumed once; it must then take nothing, or what it took is lost.
awaitable<bool> abandoned() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

Error abandoned_error() { return Error("the wait was abandoned"); }

// The outcome of a reply: its "result" (null when absent), or the rejection.
Result<Json> reply_result(const std::string& method, const Json& reply) {
  if (auto error = reply.find("error"); error != reply.end()) {
    return Error("Chrome rejected " + method + ": " + to_json_line(*error));
  }
  if (auto result = reply.find("result"); result != reply.end()) return Json(*result);
  return Json(nullptr);
}

}  // namespace

bool is_reply_to(const Json& message, uint64_t id) {
  if (!message.is_object()) return false;
  auto it = message.find("id");
  if (it == message.end()) return false;
  if (it->is_number_unsigned()) return it->get<uint64_t>() == id;
  if (it->is_number_integer()) {
    auto value = it->get<int64_t>();
    return value >= 0 && static_cast<uint64_t>(value) == id;
  }
  return false;
}

// One frame for the writer; `done` once the socket took it or failed.
struct Frame {
  std::string text;
  bool done = false;
  Status status;
};

// What the reader and writer tasks share with the connection. They hold it
// by shared_ptr, so it outlives the connection until both have finished.
struct CdpConnection::Link {
  Link(const asio::any_io_executor& ex, std::unique_ptr<WebSocket> s)
      : executor(ex), socket(std::move(s)), inbox(ex), arrivals(ex), written(ex), alarm(ex) {}

  asio::any_io_executor executor;
  std::unique_ptr<WebSocket> socket;
  // Parsed messages in arrival order; a text that is not JSON is kept as its
  // reader error, in its place.
  Queue<Result<Json>> inbox;
  // Notified on every arrival and at the end of the stream. Its waits hold
  // no timer of their own: deadlines come from the connection's one alarm.
  Notifier arrivals;
  // Why the stream is over, once it is; every later read reports it again.
  std::optional<Error> ended;
  // Frames not yet written, and whether a writer task is running.
  std::deque<std::shared_ptr<Frame>> outbox;
  bool writing = false;
  Notifier written;
  // Wakes every waiter at the earliest deadline among the waits. Rearmed only
  // for an earlier deadline or once it has rung: the calls' deadlines mostly
  // grow, so a call seldom touches the timer.
  asio::steady_timer alarm;
  std::optional<Deadline> alarm_at;
};

void CdpConnection::arm_alarm(const std::shared_ptr<Link>& link, Deadline deadline) {
  if (deadline == kNoDeadline || (link->alarm_at && *link->alarm_at <= deadline)) return;
  link->alarm_at = deadline;
  link->alarm.expires_at(deadline);
  link->alarm.async_wait([link, deadline](const error_code& ec) {
    if (ec || link->alarm_at != deadline) return;
    link->alarm_at.reset();
    link->arrivals.notify_all();
    link->written.notify_all();
  });
}

awaitable<void> CdpConnection::wait_for_arrival(Deadline deadline) {
  arm_alarm(link_, deadline);
  co_await link_->arrivals.wait_until(kNoDeadline);
}

awaitable<void> CdpConnection::wait_for_write(Deadline deadline) {
  arm_alarm(link_, deadline);
  co_await link_->written.wait_until(kNoDeadline);
}

CdpConnection::CdpConnection(const asio::any_io_executor& ex, std::unique_ptr<WebSocket> socket,
                             std::optional<BrowserProcess> process, milliseconds call_limit)
    : link_(std::make_shared<Link>(ex, std::move(socket))),
      process_(std::move(process)),
      call_limit_(call_limit),
      coin_(std::random_device{}()) {
  asio::co_spawn(ex, read_loop(link_), asio::detached);
}

CdpConnection::~CdpConnection() {
  // The WebSocket goes first; the reader and writer then end on their own.
  link_->socket->close();
  link_->outbox.clear();
  link_->alarm.cancel();
  process_.reset();
}

awaitable<void> CdpConnection::read_loop(std::shared_ptr<Link> link) {
  for (;;) {
    auto text = co_await link->socket->read_text();
    if (!text || !*text) {
      link->ended = text ? Error("Chrome disconnected") : std::move(text).error();
      link->inbox.close();
      link->arrivals.notify_all();
      co_return;
    }
    link->inbox.try_push(parse_json_lenient(**text));
    link->arrivals.notify_all();
  }
}

// Runs while frames are waiting; started by the first frame of a burst.
awaitable<void> CdpConnection::write_loop(std::shared_ptr<Link> link) {
  while (!link->outbox.empty()) {
    auto frame = std::move(link->outbox.front());
    link->outbox.pop_front();
    frame->status = co_await link->socket->write_text(std::move(frame->text));
    frame->done = true;
    link->written.notify_all();
  }
  link->writing = false;
}

std::optional<std::string> CdpConnection::session_for(std::string_view method) const {
  if (session_id_.empty() || method.starts_with("Browser.") || method.starts_with("Target.")) {
    return std::nullopt;
  }
  return session_id_;
}

awaitable<std::optional<Result<uint64_t>>> CdpConnection::write_command(
    std::string method, std::optional<std::string> session, Json params, Deadline deadline) {
  uint64_t id = ++next_id_;
  Json message = {{"id", id}, {"method", std::move(method)}, {"params", std::move(params)}};
  if (session) message["sessionId"] = std::move(*session);
  auto frame = std::make_shared<Frame>();
  frame->text = to_json_line(message);
  link_->outbox.push_back(frame);
  // The writer is a task of its own, so the frame is finished even if we stop
  // waiting: a write cut off halfway would leave the stream unusable.
  if (!link_->writing) {
    link_->writing = true;
    asio::co_spawn(link_->executor, write_loop(link_), asio::detached);
  }
  while (!frame->done) {
    if (Clock::now() >= deadline) co_return std::nullopt;
    co_await wait_for_write(deadline);
    if (co_await abandoned()) co_return std::nullopt;
  }
  if (!frame->status) co_return Result<uint64_t>(std::move(frame->status).error());
  co_return Result<uint64_t>(id);
}

awaitable<Result<uint64_t>> CdpConnection::write_cdp_message(std::string method,
                                                             std::optional<std::string> session,
                                                             Json params, Deadline deadline) {
  auto written = co_await write_command(std::move(method), std::move(session), std::move(params),
                                        deadline);
  if (!written) co_return Error("deadline has elapsed");
  co_return std::move(*written);
}

awaitable<Result<uint64_t>> CdpConnection::send_cdp(std::string method, Json params,
                                                    Deadline deadline) {
  auto session = session_for(method);
  co_return co_await write_cdp_message(std::move(method), std::move(session), std::move(params),
                                       deadline);
}

awaitable<Result<Json>> CdpConnection::call_until(std::string method, Json params,
                                                  Deadline deadline) {
  auto timed_out = [&method] { return Error("Chrome timed out handling " + method); };
  auto written = co_await write_command(method, session_for(method), std::move(params), deadline);
  if (!written) co_return timed_out();
  auto id = std::move(*written);
  if (!id) co_return std::move(id).error();
  // Read past the pending queue: what it holds is older than our reply.
  for (;;) {
    if (auto item = link_->inbox.try_pop()) {
      if (!*item) co_return std::move(*item).error();
      if (is_reply_to(**item, *id)) co_return reply_result(method, **item);
      pending_.push_back(std::move(**item));
      continue;
    }
    if (link_->ended) co_return *link_->ended;
    if (Clock::now() >= deadline) co_return timed_out();
    co_await wait_for_arrival(deadline);
    if (co_await abandoned()) co_return abandoned_error();
  }
}

awaitable<Result<Json>> CdpConnection::call_until_reply(std::string method, Json params) {
  co_return co_await call_until(std::move(method), std::move(params), kNoDeadline);
}

awaitable<Result<Json>> CdpConnection::call_cdp(std::string method, Json params) {
  Deadline deadline = Clock::now() + call_limit_;
  co_return co_await call_until(std::move(method), std::move(params), deadline);
}

std::optional<Result<Json>> CdpConnection::try_next_cdp_message() {
  if (!pending_.empty()) {
    Json message = std::move(pending_.front());
    pending_.pop_front();
    return Result<Json>(std::move(message));
  }
  if (auto item = link_->inbox.try_pop()) return std::move(*item);
  if (link_->ended) return Result<Json>(*link_->ended);
  return std::nullopt;
}

awaitable<void> CdpConnection::wait_for_message_until(Deadline deadline) {
  if (!pending_.empty() || !link_->inbox.empty() || link_->ended) co_return;
  co_await wait_for_arrival(deadline);
}

Notifier& CdpConnection::arrivals() { return link_->arrivals; }

awaitable<Result<Json>> CdpConnection::next_cdp_message() {
  for (;;) {
    if (auto message = try_next_cdp_message()) co_return std::move(*message);
    co_await wait_for_arrival(kNoDeadline);
    if (co_await abandoned()) co_return abandoned_error();
  }
}

awaitable<CdpWaitResult> CdpConnection::next_event_until(Deadline deadline) {
  for (;;) {
    bool deadline_first = coin_() & 1;
    if (deadline_first && Clock::now() >= deadline) co_return std::nullopt;
    if (auto message = try_next_cdp_message()) co_return message;
    if (Clock::now() >= deadline) co_return std::nullopt;
    co_await wait_for_arrival(deadline);
    if (co_await abandoned()) co_return std::nullopt;
  }
}

awaitable<CdpWaitResult> CdpConnection::await_reply_until(uint64_t id, Deadline deadline,
                                                          MessageHandler handle) {
  for (;;) {
    if (Clock::now() >= deadline) co_return std::nullopt;
    auto next = co_await next_event_until(deadline);
    if (!next || !*next || is_reply_to(**next, id)) co_return next;
    auto handled = co_await handle(std::move(**next));
    if (!handled) co_return Result<Json>(std::move(handled).error());
    if (co_await abandoned()) co_return std::nullopt;
  }
}

awaitable<Status> CdpConnection::close_browser() {
  auto sent = co_await send_cdp("Browser.close", Json::object());
  if (!sent) co_return std::move(sent).error();
  asio::steady_timer pause(co_await asio::this_coro::executor);
  while (process_ && !process_->has_exited()) {
    pause.expires_after(kExitPollInterval);
    co_await pause.async_wait(use_nothrow);
  }
  co_return ok_status();
}

}  // namespace vorn
