// g++ 12 reports a false mismatched new/delete on the coroutine frames here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "main/session_loop.h"

#include <array>
#include <chrono>
#include <memory>
#include <span>
#include <utility>

#include "agent/reply.h"
#include "agent_ops/batch.h"
#include "agent_ops/session_calls.h"
#include "agent_ops/step_runner.h"
#include "journal/journal.h"
#include "main/tab_setup.h"

namespace vorn {

namespace {

// How long a closing session waits for its reply line to be written.
constexpr milliseconds kCloseWriteWait{300};

// The error both a request and the whole session end with once no tab is left.
Error tab_gone() { return Error("Chrome's tab closed or crashed"); }

// The order matters: downloads are routed first, then the first tab is enabled and its main frame
// read, then new pages are auto-attached, then the tab is activated, and only then is the start
// URL sent. The first failing command ends set-up with that command's error.
awaitable<Status> set_up_session(const std::optional<std::string>& start_url,
                                 SessionState& state, CdpConnection& connection,
                                 const Viewport& viewport) {
  Json downloads = Json::object();
  downloads["behavior"] = "allow";
  // With no session directory the download path is an empty string.
  downloads["downloadPath"] = state.session_dir ? state.session_dir->string() : std::string();
  downloads["eventsEnabled"] = true;
  auto allowed = co_await connection.call_cdp("Browser.setDownloadBehavior", std::move(downloads));
  if (!allowed) co_return std::move(allowed).error();

  // The tab is taken out while its set-up waits, so no reference into the
  // tab list is held across the waits.
  TabState first = std::move(state.tabs.front());
  // Passing false makes prepare_target await every reply and read the frame tree, so a tab without
  // a main frame fails set-up here.
  auto prepared = co_await prepare_target(first, connection, false, state.blocking);
  // The tab is put back before its result is checked, so the list is whole even on failure.
  state.tabs.front() = std::move(first);
  if (!prepared) co_return prepared;

  // The filter entries apply in order: page targets are taken and every other kind is excluded.
  // With waitForDebuggerOnStart, each new page waits paused until it is handled.
  Json pages = Json::array({Json{{"type", "page"}}, Json{{"exclude", true}}});
  Json auto_attach = Json::object();
  auto_attach["autoAttach"] = true;
  auto_attach["filter"] = std::move(pages);
  auto_attach["flatten"] = true;
  auto_attach["waitForDebuggerOnStart"] = true;
  auto attached = co_await connection.call_cdp("Target.setAutoAttach", std::move(auto_attach));
  if (!attached) co_return std::move(attached).error();

  // activate_tab clears pending_navigation and status, so the start navigation must be sent after
  // it or its id would be wiped.
  auto activated = co_await activate_tab(state, connection, viewport);
  if (!activated) co_return activated;

  if (start_url) {
    Json navigate = {{"url", *start_url}};
    // Only the command id is awaited; the navigation's reply is not waited for here but its id is
    // kept in pending_navigation.
    auto id = co_await connection.send_cdp("Page.navigate", std::move(navigate));
    if (!id) co_return std::move(id).error();
    state.pending_navigation = *id;
    state.status = "Opening " + *start_url;
  }
  co_return ok_status();
}

// Only a lone close counts; a close inside a batch is run by run_batch like any other action.
bool is_close(const RequestBody& body) {
  const auto* single = std::get_if<SingleRequest>(&body);
  return single && std::holds_alternative<action::Close>(single->action);
}

// Runs one request other than close and yields its reply envelope.
awaitable<Json> answer_request(RequestBody body, SessionState& state, StepContext& ctx) {
  // The placeholder error is always replaced by one of the two branches below.
  Result<Json> outcome = Error("");
  if (auto* single = std::get_if<SingleRequest>(&body)) {
    outcome = co_await run_step(std::move(single->action), state, ctx);
  } else {
    auto& batch = std::get<BatchRequest>(body);
    // The runner captures state and ctx by reference, which holds because the batch is awaited
    // within this frame.
    StepRunner step = [&state, &ctx](Action action) {
      return run_step(std::move(action), state, ctx);
    };
    outcome = co_await run_batch(std::move(batch.actions), std::move(step));
  }
  // The last tab went away while the request ran: whatever the steps said,
  // there is no page left to report on.
  if (state.tabs.empty()) outcome = tab_gone();
  co_return outcome ? ok_reply(std::move(*outcome)) : error_reply(std::move(outcome).error());
}

// Serves requests and browser messages until close (success) or a failure.
awaitable<Status> serve(SessionState& state, AgentSocket& socket, CdpConnection& connection,
                        const RequestBlocker& blocker, const Viewport& viewport,
                        const StopSignals* stop) {
  // Seeded once per session and handed to every next_session_input call to pick which source is
  // polled first.
  std::mt19937 coin(std::random_device{}());
  for (;;) {
    SessionInput input = co_await next_session_input(connection, socket, stop, coin);
    if (auto* stopped = std::get_if<StopRequested>(&input)) co_return std::move(stopped->error);
    if (auto* message = std::get_if<Result<Json>>(&input)) {
      // A failed read from the browser ends the session with that error.
      if (!*message) co_return std::move(*message).error();
      auto handled =
          co_await handle_cdp_message(std::move(**message), state, connection, blocker, viewport);
      // A failure of the event handler ends the session as well.
      if (!handled) co_return handled;
      continue;
    }

    AgentRequest request = std::move(std::get<AgentRequest>(input));
    // The deadline is counted from when the request is taken.
    StepContext ctx{connection, blocker, viewport, Clock::now() + kRequestTimeLimit};
    auto received = Clock::now();
    // Close is answered before the loop ends: the reply is journaled with 0 ms, then the loop
    // waits at most kCloseWriteWait for it to be written and returns success whatever that wait
    // yields.
    if (is_close(request.body)) {
      Json closing = {{"closing", true}};
      Json reply = ok_reply(std::move(closing));
      request.reply.send(reply);
      append_journal_entry(state.journal, std::move(request.raw), reply, 0);
      co_await request.written.receive_until(Clock::now() + kCloseWriteWait);
      co_return ok_status();
    }
    Json reply = co_await answer_request(std::move(request.body), state, ctx);
    // Elapsed time runs from taking the request to having its reply, in whole milliseconds.
    auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - received);
    append_journal_entry(state.journal, std::move(request.raw), reply,
                         static_cast<std::uint64_t>(elapsed.count()));
    // The reply is journaled and sent even when no tab is left; only then does the session end
    // with tab_gone.
    request.reply.send(std::move(reply));
    if (state.tabs.empty()) co_return tab_gone();
  }
}

}  // namespace

awaitable<SessionInput> next_session_input(CdpConnection& connection, AgentSocket& socket,
                                           const StopSignals* stop, std::mt19937& coin) {
  RequestQueue& requests = socket.requests();
  for (;;) {
    if (stop) {
      if (auto e = stop->received()) co_return StopRequested{std::move(*e)};
    }
    // One random bit per pass: 1 tries requests before browser messages, 0 after, so a steady
    // stream from one source cannot keep the other waiting.
    bool requests_first = coin() & 1;
    if (requests_first) {
      if (auto request = requests.try_pop()) co_return std::move(*request);
    }
    if (auto message = connection.try_next_cdp_message()) co_return std::move(*message);
    if (!requests_first) {
      if (auto request = requests.try_pop()) co_return std::move(*request);
    }
    // One wait on every source that may still bring something; a closed
    // channel stays closed, so it is left out.
    std::array<Notifier*, 3> sources{&connection.arrivals()};
    size_t count = 1;
    if (!requests.closed()) sources[count++] = &requests.readable();
    if (stop) sources[count++] = &stop->raised();
    // After any wake the loop checks the stop signal and polls again; a wake with nothing ready
    // just leads to another wait.
    co_await Notifier::wait_any(std::span(sources.data(), count));
  }
}

awaitable<Status> run_session(std::optional<std::string> start_url, AgentSocket socket,
                              CdpConnection& connection, const RequestBlocker& blocker,
                              bool agent_eval, bool blocking, const StopSignals* stop) {
  // The session viewport is fixed here and passed on to set-up and to every request.
  const Viewport viewport{1280, 800};
  auto state = std::make_unique<SessionState>(new_session_state(connection.session_id()));
  state->agent_eval = agent_eval;
  state->blocking = blocking;
  // The session directory is the folder holding the agent socket; downloads land there.
  if (auto dir = parent_path(socket.socket_path())) state->session_dir = *dir;

  Status ended = co_await set_up_session(start_url, *state, connection, viewport);
  // Serving starts only after set-up succeeded; otherwise the set-up error is returned.
  if (ended) ended = co_await serve(*state, socket, connection, blocker, viewport, stop);

  // The state is dropped before the socket, as the header states.
  state.reset();
  drop_agent_socket(std::move(socket));
  co_return ended;
}

}  // namespace vorn
