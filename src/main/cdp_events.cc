// The event handler: keeps the session state in step with every browser
// message that nobody waits for. Commands it sends never wait for replies,
// so the only suspensions are writes; still, after each one the tab is looked
// up again by session id rather than trusting an index or reference.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "agent_ops/session_calls.h"
#include "browser/cdp_connection.h"
#include "browser/request_blocker.h"
#include "main/network_log.h"
#include "main/tab_setup.h"

// g++ 12 mistakes Asio's coroutine frame allocator for a mismatched
// new/delete pair once the nested coroutines here are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace vorn {

namespace {

// A pop-up is adopted only when the current tab reported a Page.windowOpen with a user gesture
// less than this long before the target attached.
constexpr auto kPopupGestureWindow = std::chrono::seconds(2);

// nullopt for a missing member and for one that is not a string, so callers can compare the result
// directly with a literal.
std::optional<std::string> text_member(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Returns a copy of the member, or JSON null when it is absent.
Json value_or_null(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  return value ? *value : Json(nullptr);
}

// A message with a non-negative integer "id" is a reply to one of our commands; a negative or
// non-integer id falls through to event handling.
std::optional<std::uint64_t> reply_id(const Json& message) {
  const Json* id = json_member(message, "id");
  if (!id) return std::nullopt;
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  }
  return std::nullopt;
}

Error tab_gone() { return Error("Chrome's tab closed or crashed"); }

// A reply may answer a tab's setup command, the pending navigation, or both; each case is checked
// on its own.
Status handle_reply(std::uint64_t id, const Json& message, SessionState& session) {
  if (auto sid = text_member(message, "sessionId")) {
    if (auto index = tab_index(session, *sid)) {
      auto& pending = session.tabs[*index].pending_setup;
      for (auto it = pending.begin(); it != pending.end(); ++it) {
        if (it->first != id) continue;
        // The method is moved out before erase so that the error can still name it; only the first
        // entry with this id is removed.
        std::string method = std::move(it->second);
        pending.erase(it);
        if (const Json* error = json_member(message, "error")) {
          return Error("Chrome could not configure the new tab (" + method +
                       "): " + to_json_line(*error));
        }
        break;
      }
    }
  }
  if (session.pending_navigation == id) {
    session.pending_navigation.reset();
    auto error_text = text_member(value_or_null(message, "result"), "errorText");
    if (!error_text) error_text = text_member(value_or_null(message, "error"), "message");
    // The status takes the navigation's errorText, or else the error's message, and is cleared
    // when neither exists, so a successful navigation leaves no old status behind.
    session.status = std::move(error_text);
  }
  return ok_status();
}

void note_download_began(SessionState& session, const Json& params) {
  DownloadRecord record;
  record.guid = text_member(params, "guid").value_or("");
  // Missing fields fall back to an empty guid and the file name "download".
  record.suggested_filename = text_member(params, "suggestedFilename").value_or("download");
  push_download(session.downloads, std::move(record));
}

void note_download_progress(SessionState& session, const Json& params) {
  auto guid = text_member(params, "guid");
  if (!guid) return;
  auto index = find_download(session.downloads, *guid);
  if (!index) return;
  auto& record = session.downloads[*index];
  const Json* received = json_member(params, "receivedBytes");
  if (received && received->is_number_unsigned()) {
    record.received_bytes = received->get<std::uint64_t>();
  } else if (received && received->is_number_integer() && received->get<std::int64_t>() >= 0) {
    record.received_bytes = static_cast<std::uint64_t>(received->get<std::int64_t>());
  }
  auto state = text_member(params, "state");
  // Any other state, including a missing one, is recorded as in progress.
  if (state == "canceled" || state == "completed") {
    record.state = *state;
  } else {
    record.state = "inProgress";
  }
}

// The page caused by a gesture on the current tab becomes the current tab,
// right after the one that opened it.
awaitable<Status> adopt_popup(std::string new_session, SessionState& session,
                              CdpConnection& connection, const Viewport& viewport) {
  std::string previous = connection.session_id();
  // The connection is pointed at the pop-up before prepare_target, so setup commands go to the new
  // session.
  connection.set_session_id(new_session);
  TabState tab = new_tab_state(new_session);
  auto prepared = co_await prepare_target(tab, connection, true, session.blocking);
  if (!prepared) {
    // The pop-up is discarded, so commands must go to the page they went to before.
    connection.set_session_id(std::move(previous));
    co_return prepared;
  }
  // Inserted right after the current tab, or at 0 when there are none, and current moves to it:
  // tabs [A, B] with current 0 become [A, P, B] with current 1.
  std::size_t at = session.tabs.empty() ? 0 : session.current + 1;
  session.tabs.insert(session.tabs.begin() + static_cast<std::ptrdiff_t>(at), std::move(tab));
  session.current = at;
  auto activated = co_await activate_tab(session, connection, viewport);
  if (!activated) co_return activated;
  // A target that attached while waiting for the debugger stays paused until this call; it comes
  // after setup and activation so that both are in place before the page runs.
  auto resumed = co_await connection.send_cdp("Runtime.runIfWaitingForDebugger", Json::object());
  if (!resumed) co_return std::move(resumed).error();
  co_return ok_status();
}

awaitable<Status> on_attached(const Json& params, SessionState& session,
                              CdpConnection& connection, const Viewport& viewport) {
  auto new_session = text_member(params, "sessionId");
  // An event without a session id, or for a session already in the tab list, is ignored.
  if (!new_session || tab_index(session, *new_session)) co_return ok_status();
  Json info = value_or_null(params, "targetInfo");
  Json detach = {{"sessionId", *new_session}};

  // Prerendered pages are resumed on their own session and then detached, so they never become
  // tabs.
  if (text_member(info, "subtype") == "prerender") {
    auto resumed = co_await connection.write_cdp_message("Runtime.runIfWaitingForDebugger",
                                                         *new_session, Json::object());
    if (!resumed) co_return std::move(resumed).error();
    auto detached = co_await connection.send_cdp("Target.detachFromTarget", std::move(detach));
    if (!detached) co_return std::move(detached).error();
    co_return ok_status();
  }

  const Json* waiting = json_member(params, "waitingForDebugger");
  const Json* opener = json_member(info, "openerId");
  bool may_be_popup = (waiting && waiting->is_boolean() && waiting->get<bool>()) ||
                      (opener && !opener->is_null());
  // Targets that neither wait for the debugger nor have an opener are detached and left running
  // untouched.
  if (!may_be_popup) {
    auto detached = co_await connection.send_cdp("Target.detachFromTarget", std::move(detach));
    if (!detached) co_return std::move(detached).error();
    co_return ok_status();
  }

  std::optional<SteadyTime> gesture;
  if (session.current < session.tabs.size()) {
    // exchange consumes the gesture time, so one gesture can adopt at most one pop-up even if
    // several attach.
    gesture = std::exchange(session.tabs[session.current].popup_gesture_at, std::nullopt);
  }
  // Example: a gesture 1.5 s before the attach adopts the pop-up; after 3 s, or with no gesture,
  // the target is closed instead.
  if (gesture && std::chrono::steady_clock::now() - *gesture < kPopupGestureWindow) {
    co_return co_await adopt_popup(std::move(*new_session), session, connection, viewport);
  }
  Json close = Json::object();
  close["targetId"] = value_or_null(info, "targetId");
  auto closed = co_await connection.send_cdp("Target.closeTarget", std::move(close));
  if (!closed) co_return std::move(closed).error();
  co_return ok_status();
}

awaitable<Status> on_detached(const Json& params, SessionState& session,
                              CdpConnection& connection, const Viewport& viewport) {
  auto gone = text_member(params, "sessionId");
  if (!gone) co_return ok_status();
  auto index = tab_index(session, *gone);
  if (!index) co_return ok_status();
  std::size_t i = *index;
  session.tabs.erase(session.tabs.begin() + static_cast<std::ptrdiff_t>(i));
  // Removing a tab before the current one shifts the current index down: with current 2, losing
  // tab 0 makes current 1.
  if (i < session.current) {
    --session.current;
    co_return ok_status();
  }
  // A tab after the current one needs no index change.
  if (i > session.current) co_return ok_status();
  if (session.tabs.empty()) {
    session.current = 0;
    // Losing the last tab is returned as an error; current is reset to 0 first.
    co_return tab_gone();
  }
  // A closed current tab is replaced by the one before it, or by the new first tab when it was at
  // 0, and the connection follows it.
  session.current = i == 0 ? 0 : i - 1;
  connection.set_session_id(session.tabs[session.current].session_id);
  co_return co_await activate_tab(session, connection, viewport);
}

void on_frame_navigated(std::size_t index, const Json& params, SessionState& session) {
  Json frame = value_or_null(params, "frame");
  // A frame with parentId is a subframe; only main-frame navigations update the tab.
  if (json_member(frame, "parentId")) return;
  TabState& tab = session.tabs[index];
  std::string before = tab.url;
  adopt_main_frame(tab, frame);
  // Refs, the screenshot and the status belong to the current page, so they are reset only for the
  // current tab and only when its URL actually changed.
  if (index == session.current && tab.url != before) {
    reset_ref_table(session);
    session.latest_screenshot.reset();
    session.status.reset();
  }
}

void on_navigated_within_document(std::size_t index, const Json& params, SessionState& session) {
  TabState& tab = session.tabs[index];
  auto frame_id = text_member(params, "frameId");
  // Same-document navigations in subframes are ignored.
  if (!frame_id || *frame_id != tab.main_frame_id) return;
  if (update_tab_text(text_member(params, "url"), index == session.current, tab.url)) {
    session.refs.forget_snapshots();
  }
}

awaitable<Status> on_request_paused(std::size_t index, std::string event_session,
                                    const Json& params, SessionState& session,
                                    CdpConnection& connection, const RequestBlocker& blocker) {
  std::string resource_type = text_member(params, "resourceType").value_or("");
  const TabState& tab = session.tabs[index];
  bool blocked = false;
  // A Document request counts as the main document when its frameId matches the tab's, or whenever
  // the main frame id is still unknown; such requests always continue.
  bool main_document = resource_type == "Document" &&
                       (tab.main_frame_id.empty() ||
                        text_member(params, "frameId") == tab.main_frame_id);
  if (!main_document) {
    Json request = value_or_null(params, "request");
    blocked = should_block_request(blocker, text_member(request, "url").value_or(""), tab.url,
                                   resource_type, text_member(request, "method").value_or(""));
  }
  Json answer = Json::object();
  answer["requestId"] = value_or_null(params, "requestId");
  if (!blocked) {
    // The answer goes to the session the event came from.
    auto sent = co_await connection.write_cdp_message("Fetch.continueRequest",
                                                      std::move(event_session), std::move(answer));
    if (!sent) co_return std::move(sent).error();
    co_return ok_status();
  }
  // Blocked requests fail with BlockedByClient; blocked_count grows only after that failure was
  // written.
  answer["errorReason"] = "BlockedByClient";
  auto sent = co_await connection.write_cdp_message("Fetch.failRequest", std::move(event_session),
                                                    std::move(answer));
  if (!sent) co_return std::move(sent).error();
  ++session.blocked_count;
  co_return ok_status();
}

}  // namespace

awaitable<Status> handle_cdp_message(Json message, SessionState& session,
                                     CdpConnection& connection, const RequestBlocker& blocker,
                                     const Viewport& viewport) {
  // Messages that are not objects are dropped without error.
  if (!message.is_object()) co_return ok_status();
  if (auto id = reply_id(message)) co_return handle_reply(*id, message, session);

  std::string method = text_member(message, "method").value_or("");
  Json params = value_or_null(message, "params");
  // Download and target events are handled before the session lookup, as they are not tied to a
  // known tab.
  if (method == "Browser.downloadWillBegin") {
    note_download_began(session, params);
    co_return ok_status();
  }
  if (method == "Browser.downloadProgress") {
    note_download_progress(session, params);
    co_return ok_status();
  }
  if (method == "Target.attachedToTarget") {
    co_return co_await on_attached(params, session, connection, viewport);
  }
  if (method == "Target.detachedFromTarget") {
    co_return co_await on_detached(params, session, connection, viewport);
  }

  auto event_session = text_member(message, "sessionId");
  // Events without a session id, or from a session with no tab, are ignored.
  if (!event_session) co_return ok_status();
  auto found = tab_index(session, *event_session);
  if (!found) co_return ok_status();
  std::size_t index = *found;
  bool is_current = index == session.current;

  if (method == "Page.windowOpen") {
    // Only the current tab records gestures; a window.open without a gesture clears any earlier
    // one.
    if (!is_current) co_return ok_status();
    const Json* gesture = json_member(params, "userGesture");
    bool with_gesture = gesture && gesture->is_boolean() && gesture->get<bool>();
    session.tabs[index].popup_gesture_at =
        with_gesture ? std::optional<SteadyTime>(std::chrono::steady_clock::now()) : std::nullopt;
  } else if (method == "Page.frameNavigated") {
    on_frame_navigated(index, params, session);
  } else if (method == "Page.navigatedWithinDocument") {
    on_navigated_within_document(index, params, session);
  } else if (method == "Page.javascriptDialogOpening") {
    Json answer = Json::object();
    // Only beforeunload dialogs are accepted, so leaving a page goes ahead; every other dialog is
    // answered with accept false.
    answer["accept"] = text_member(params, "type") == "beforeunload";
    auto sent = co_await connection.write_cdp_message("Page.handleJavaScriptDialog",
                                                      std::move(*event_session), std::move(answer));
    if (!sent) co_return std::move(sent).error();
  } else if (method == "Fetch.requestPaused") {
    co_return co_await on_request_paused(index, std::move(*event_session), params, session,
                                          connection, blocker);
  } else if (method == "Inspector.targetCrashed") {
    // A crash of a background tab is ignored; only the current tab's crash ends in an error.
    if (is_current) co_return tab_gone();
  } else {
    // Every other event from a known tab goes to the page log.
    apply_page_log_event(method, session.tabs[index], session, params,
                         std::chrono::steady_clock::now());
  }
  co_return ok_status();
}

}  // namespace vorn
