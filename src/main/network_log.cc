/*
 * Folds DevTools Network, Runtime and Log events into one tab's state. That state is a bounded
 * list of network records, the set of in-flight XHR and Fetch ids with the time of last activity,
 * a request-id-to-URL map, saturating problem counters and problem lines. apply_page_log_event
 * routes an event by method name to one handler and reports whether it knew the method. A request
 * goes through requestWillBeSent, responseReceived, then loadingFinished or loadingFailed. The end
 * handlers also report mutating requests and failures to an exploration when the session is
 * running one.
 */
#include "main/network_log.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vorn {
namespace {

// The fallback is used whenever json_text yields no text for the key.
std::string text_or(const Json& object, const char* key, std::string_view fallback) {
  const std::string* text = json_text(object, key);
  return text ? *text : std::string(fallback);
}

// Returns a reference, so a missing member must map to a lasting object. The static null lets
// callers chain lookups without checks.
const Json& object_member(const Json& object, const char* key) {
  static const Json kNull;
  const Json* value = json_member(object, key);
  return value ? *value : kNull;
}

// A count that a page could drive far enough stays at its largest value
// rather than wrapping to a small one.
void bump(std::uint32_t& count) {
  // For example, at 4294967295 the count stays put instead of wrapping to 0.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
}

bool is_true(const Json& object, const char* key) {
  const Json* value = json_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

bool is_xhr_or_fetch(std::string_view type) { return type == "XHR" || type == "Fetch"; }

// Records are appended in order, so this finds the earliest record still kept for the id. A
// redirect appends another record under the same id, and later events update the earlier one.
NetworkRecord* oldest_record(TabState& tab, std::string_view request_id) {
  auto it = std::find_if(tab.network.begin(), tab.network.end(),
                         [&](const NetworkRecord& r) { return r.request_id == request_id; });
  return it == tab.network.end() ? nullptr : &*it;
}

// Both end events: leave the in-flight set, update the record, and tell a
// running exploration about a completed mutating XHR or Fetch request.
void note_request_ended(TabState& tab, SessionState& state, const Json& params, SteadyTime now,
                        bool failed) {
  const std::string* id = json_text(params, "requestId");
  if (!id) return;
  // Only XHR and Fetch ids are in the set, so only their end moves last_activity.
  if (tab.inflight.erase(*id) > 0) tab.last_activity = now;
  NetworkRecord* record = oldest_record(tab, *id);
  if (!record) return;
  if (!failed) {
    const Json* length = json_member(params, "encodedDataLength");
    // Cleared first, so only a non-negative integer survives. For example, -5 or 1.5 leaves no
    // length.
    record->encoded_data_length = std::nullopt;
    if (length && length->is_number_unsigned()) {
      record->encoded_data_length = length->get<std::uint64_t>();
    } else if (length && length->is_number_integer() && length->get<std::int64_t>() >= 0) {
      record->encoded_data_length = static_cast<std::uint64_t>(length->get<std::int64_t>());
    }
  } else if (!is_true(params, "canceled")) {
    record->failure = text_or(params, "errorText", "failed");
  }
  // Only a request with a status and no failure text that is XHR or Fetch and uses a method such
  // as POST is reported. GET and OPTIONS never are.
  if (state.exploration && !record->failure && record->status &&
      is_xhr_or_fetch(record->resource_type) && record->method != "GET" &&
      record->method != "OPTIONS") {
    log_exploration_event(*state.exploration, record->method, record->url, *record->status,
                          record->document_url);
  }
}

}  // namespace

void note_request_started(TabState& tab, SessionState&, const Json& params, SteadyTime now) {
  const std::string* id = json_text(params, "requestId");
  if (!id) return;
  const std::string* type = json_text(params, "type");
  // Streams are neither recorded nor tracked as in flight.
  if (type && (*type == "EventSource" || *type == "WebSocket")) return;
  const Json& request = object_member(params, "request");
  std::string url = text_or(request, "url", "");
  // A redirect keeps its request id: the later URL replaces the earlier one.
  tab.request_urls.insert_or_assign(*id, url);
  // A missing method counts as "GET" and a missing type as "Other".
  tab.network.push_back(new_network_record(*id, text_or(request, "method", "GET"), url,
                                           type ? *type : "Other",
                                           text_or(params, "documentURL", "")));
  while (tab.network.size() > kMaxNetworkRecords) tab.network.pop_front();
  // Only XHR and Fetch requests enter the in-flight set that last_activity follows.
  if (type && is_xhr_or_fetch(*type)) {
    tab.inflight.insert(*id);
    tab.last_activity = now;
  }
}

void note_response(TabState& tab, SessionState&, const Json& params, SteadyTime) {
  const std::string* id = json_text(params, "requestId");
  if (!id) return;
  NetworkRecord* record = oldest_record(tab, *id);
  if (!record) return;
  const Json* status = json_member(object_member(params, "response"), "status");
  record->status = std::nullopt;
  // A status is kept only as an integer that fits int64. For example, 200 is kept, while 200.5 or
  // a string leaves it empty.
  if (status && status->is_number_integer()) {
    // Unsigned values above the signed range do not fit.
    if (!status->is_number_unsigned() ||
        status->get<std::uint64_t>() <=
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      record->status = status->get<std::int64_t>();
    }
  }
}

void note_loading_finished(TabState& tab, SessionState& state, const Json& params,
                           SteadyTime now) {
  note_request_ended(tab, state, params, now, false);
  // Nothing reads a finished request's URL again; dropping it keeps the map
  // from growing with every request of a long-lived page.
  if (const std::string* id = json_text(params, "requestId")) tab.request_urls.erase(*id);
}

void note_loading_failed(TabState& tab, SessionState& state, const Json& params,
                         SteadyTime now) {
  note_request_ended(tab, state, params, now, true);
  const std::string* id = json_text(params, "requestId");
  if (!id) return;
  auto entry = tab.request_urls.find(*id);
  // An id with no stored URL is neither counted nor listed, e.g. a stream that was never recorded.
  if (entry == tab.request_urls.end()) return;
  // A canceled request has ended too: its URL is never read again.
  std::string url = std::move(entry->second);
  tab.request_urls.erase(entry);
  if (is_true(params, "canceled")) return;

  // Only failures that were not canceled count toward failed_count and add a problem line.
  bump(tab.failed_count);
  std::string error = text_or(params, "errorText", "failed");
  push_problem(tab.problems, "failed: " + url + " (" + error + ")");
  if (state.exploration) {
    // The method comes from the kept records, or is empty when they no longer hold the id.
    add_exploration_finding(*state.exploration,
                            request_method_by_id(*id, tab.network).value_or(""), url, error);
  }
}

void note_console_call(TabState& tab, SessionState&, const Json& params, SteadyTime) {
  const std::string* type = json_text(params, "type");
  // Console calls other than error and warning are ignored.
  if (!type || (*type != "error" && *type != "warning")) return;
  bump(tab.problem_count);
  const Json* args = json_member(params, "args");
  // A missing or non-array "args" passes null, and the line ends after the colon when nothing
  // joins.
  std::string text = join_value_texts(args && args->is_array() ? args : nullptr).value_or("");
  push_problem(tab.problems, "console " + *type + ": " + text);
}

void note_exception(TabState& tab, SessionState&, const Json& params, SteadyTime) {
  const Json& details = object_member(params, "exceptionDetails");
  std::string text = "exception";
  if (const std::string* description =
          json_text(object_member(details, "exception"), "description")) {
    text = *description;
  } else if (const std::string* details_text = json_text(details, "text")) {
    text = *details_text;
  }
  // Side-effect-free evaluation aborts with such an exception by design; it
  // is no fault of the page.
  if (text.find("side-effect") != std::string::npos ||
      text.find("side effect") != std::string::npos)
    return;
  bump(tab.problem_count);
  push_problem(tab.problems, "exception: " + text);
}

void note_log_entry(TabState& tab, SessionState&, const Json& params, SteadyTime) {
  const Json& entry = object_member(params, "entry");
  const std::string* level = json_text(entry, "level");
  // Log entries below warning are ignored; "error" and "warning" also prefix the line.
  if (!level || (*level != "error" && *level != "warning")) return;
  bump(tab.problem_count);
  push_problem(tab.problems,
               *level + ": " + text_or(entry, "source", "") + ": " + text_or(entry, "text", ""));
}

bool apply_page_log_event(std::string_view method, TabState& tab, SessionState& state,
                          const Json& params, SteadyTime now) {
  using Rule = void (*)(TabState&, SessionState&, const Json&, SteadyTime);
  // Each method name appears once; the first match runs and ends the scan.
  static constexpr std::pair<std::string_view, Rule> kRules[] = {
      {"Network.requestWillBeSent", note_request_started},
      {"Network.responseReceived", note_response},
      {"Network.loadingFinished", note_loading_finished},
      {"Network.loadingFailed", note_loading_failed},
      {"Runtime.consoleAPICalled", note_console_call},
      {"Runtime.exceptionThrown", note_exception},
      {"Log.entryAdded", note_log_entry},
  };
  for (const auto& [name, rule] : kRules) {
    if (name == method) {
      rule(tab, state, params, now);
      return true;
    }
  }
  // An unknown method leaves the tab untouched, so the caller can handle it elsewhere.
  return false;
}

}  // namespace vorn
