#pragma once

// How a page's CDP events fill its tab's network log and problem lines, and
// feed a running exploration. The event handler has already routed the event
// to `tab` by its session id; `tab` is one of `state.tabs`. A param of the
// wrong JSON type counts as missing. None of these can fail.

#include <string_view>

#include "main/session_state.h"

namespace vorn {

// "Network.requestWillBeSent"
void note_request_started(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Network.responseReceived"
void note_response(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Network.loadingFinished"
void note_loading_finished(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Network.loadingFailed"
void note_loading_failed(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Runtime.consoleAPICalled"
void note_console_call(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Runtime.exceptionThrown"
void note_exception(TabState& tab, SessionState& state, const Json& params, SteadyTime now);
// "Log.entryAdded"
void note_log_entry(TabState& tab, SessionState& state, const Json& params, SteadyTime now);

// Applies the rule for `method` when it is one of the events above; false
// (and nothing done) for any other method.
bool apply_page_log_event(std::string_view method, TabState& tab, SessionState& state,
                          const Json& params, SteadyTime now);

}  // namespace vorn
