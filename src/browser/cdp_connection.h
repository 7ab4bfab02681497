#pragma once

// The one DevTools connection of a run, in flat session mode: commands for a
// page carry its "sessionId", and its events come back with the same key.
//
// One reader task owns the WebSocket's reads and puts every message into an
// inbox; a read is never cancelled, since Beast leaves the stream unusable
// after that. One writer task owns the writes for the same reason. Every wait
// here (a reply, the next message, a deadline) waits on the inbox, so a wait
// that times out loses no message. A wait may also be abandoned by racing it
// (awaitable operator ||): once cancelled it takes nothing more, and its own
// result, which nobody reads, is a failure or the deadline outcome.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "browser/browser_process.h"
#include "browser/websocket.h"
#include "support/async.h"
#include "support/error.h"
#include "support/json.h"
#include "support/queue.h"

namespace vorn {

// How long a plain CDP call may take, sending included.
inline constexpr milliseconds kCdpCallLimit{8000};

// What a wait bounded by a deadline yields: nullopt when the deadline came
// first, else a message or the failure to read one.
using CdpWaitResult = std::optional<Result<Json>>;

// True when `message` is the reply to command `id`: its "id" is a non-negative
// integer equal to `id` (not a string, not a fraction).
bool is_reply_to(const Json& message, uint64_t id);

class CdpConnection {
 public:
  // Starts the reader and writer on the current executor. `process` is empty
  // only in tests; `call_limit` is kCdpCallLimit outside tests.
  CdpConnection(const asio::any_io_executor& ex, std::unique_ptr<WebSocket> socket,
                std::optional<BrowserProcess> process, milliseconds call_limit = kCdpCallLimit);
  // Closes the WebSocket first, then releases the browser process (which kills
  // and reaps the browser and removes a throwaway profile; this blocks).
  ~CdpConnection();
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;

  // The "sessionId" of the current page; empty until the start-up attaches.
  const std::string& session_id() const { return session_id_; }
  void set_session_id(std::string id) { session_id_ = std::move(id); }

  // The last command id handed out; 0 before the first command.
  uint64_t last_id() const { return next_id_; }

  // Messages read while a call waited for its reply, oldest first.
  const std::deque<Json>& pending() const { return pending_; }

  // Sends one command with the next id (used up even if the write fails) and
  // returns the id once the frame is handed to the socket. "sessionId" is sent
  // exactly when `session` holds a value. Past `deadline` it fails with
  // "deadline has elapsed"; the frame is then still written in the background.
  awaitable<Result<uint64_t>> write_cdp_message(std::string method,
                                                std::optional<std::string> session, Json params,
                                                Deadline deadline = kNoDeadline);

  // As write_cdp_message on the current page's session, except for
  // "Browser." and "Target." methods and while no page is attached.
  awaitable<Result<uint64_t>> send_cdp(std::string method, Json params,
                                       Deadline deadline = kNoDeadline);

  // Sends a command and waits, without limit, for the reply with its id,
  // queueing every other message in pending(). Yields the reply's "result"
  // (null when absent); a reply with "error" fails with
  // "Chrome rejected {method}: {error as compact JSON}".
  awaitable<Result<Json>> call_until_reply(std::string method, Json params);

  // As call_until_reply within the call limit: past it, fails with
  // "Chrome timed out handling {method}"; a late reply surfaces later through
  // next_cdp_message.
  awaitable<Result<Json>> call_cdp(std::string method, Json params);

  // The oldest pending message, else the next one from the browser. Fails with
  // "Chrome disconnected" once the stream ended or a close frame came, with the
  // client's error when reading failed, and with the JSON reader's error for a
  // text that is not JSON (that message is consumed).
  awaitable<Result<Json>> next_cdp_message();

  // next_cdp_message raced against `deadline`; on every wake the two are
  // polled in a random order. The deadline is not checked before the first
  // poll, so a message that is ready may win over a deadline already past.
  awaitable<CdpWaitResult> next_event_until(Deadline deadline);

  // Building blocks for a wait on several sources: take a message that is
  // ready without waiting, and wait (without taking anything) until one may
  // be ready. Abandoning the wait is always safe.
  std::optional<Result<Json>> try_next_cdp_message();
  awaitable<void> wait_for_message_until(Deadline deadline);
  // Notified whenever try_next_cdp_message may have something new, for a
  // wait on several sources at once (Notifier::wait_any).
  Notifier& arrivals();

  // For page actions: waits until `deadline` for the reply to command `id`
  // and returns that reply message whole. Every other message goes to
  // `handle` as it arrives; a failure of `handle` ends the wait with it.
  // nullopt when the deadline came first (checked before each read).
  using MessageHandler = std::function<awaitable<Status>(Json)>;
  awaitable<CdpWaitResult> await_reply_until(uint64_t id, Deadline deadline,
                                             MessageHandler handle);

  // Sends "Browser.close" without waiting for its reply, then polls every
  // 25 ms until the browser process has exited. No limit of its own.
  awaitable<Status> close_browser();

 private:
  struct Link;
  static awaitable<void> read_loop(std::shared_ptr<Link> link);
  static awaitable<void> write_loop(std::shared_ptr<Link> link);

  std::optional<std::string> session_for(std::string_view method) const;
  // nullopt when `deadline` passed before the frame was written.
  awaitable<std::optional<Result<uint64_t>>> write_command(std::string method,
                                                           std::optional<std::string> session,
                                                           Json params, Deadline deadline);
  awaitable<Result<Json>> call_until(std::string method, Json params, Deadline deadline);
  // Wait until the next arrival (or the end of the stream), or until a frame
  // was written, or until `deadline`; may return early.
  awaitable<void> wait_for_arrival(Deadline deadline);
  awaitable<void> wait_for_write(Deadline deadline);
  static void arm_alarm(const std::shared_ptr<Link>& link, Deadline deadline);

  std::shared_ptr<Link> link_;
  std::optional<BrowserProcess> process_;
  milliseconds call_limit_;
  std::string session_id_;
  std::deque<Json> pending_;
  uint64_t next_id_ = 0;
  std::mt19937 coin_;
};

}  // namespace vorn
