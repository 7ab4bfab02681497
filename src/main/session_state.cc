/*
 * Builds the session's records and keeps its bounded logs. It has constructors for network
 * records, tabs and the session, linear lookups by CDP session id, download guid and request id,
 * and helpers that trim problem lines and downloads to their caps by dropping the oldest.
 * adopt_main_frame clears a tab's per-page logs whenever its main frame changes. The remote-object
 * helpers turn console arguments into one line of text.
 */
#include "main/session_state.h"

#include <algorithm>

#include "support/text.h"

namespace vorn {
NetworkRecord new_network_record(std::string request_id, std::string method, std::string_view url,
                                 std::string resource_type, std::string_view document_url) {
  NetworkRecord record;
  record.request_id = std::move(request_id);
  record.method = std::move(method);
  record.url = std::string(truncate_chars(url, kMaxRecordUrlChars));
  record.resource_type = std::move(resource_type);
  record.document_url = std::string(truncate_chars(document_url, kMaxRecordUrlChars));
  return record;
}

TabState new_tab_state(std::string session_id, SteadyTime now) {
  TabState tab;
  tab.session_id = std::move(session_id);
  tab.last_activity = now;
  return tab;
}

SessionState new_session_state(std::string first_session_id) {
  SessionState state;
  // The first tab's last_activity defaults to the moment it is created.
  state.tabs.push_back(new_tab_state(std::move(first_session_id)));
  state.journal = new_journal();
  return state;
}

std::optional<std::size_t> tab_index(const SessionState& state, std::string_view session_id) {
  for (std::size_t i = 0; i < state.tabs.size(); ++i) {
    if (state.tabs[i].session_id == session_id) return i;
  }
  return std::nullopt;
}

void reset_ref_table(SessionState& state) {
  ++state.page_generation;
  state.refs.forget_document();
}

void push_problem(std::deque<std::string>& problems, std::string line) {
  // Only the oldest lines fall off: with 12 lines held, a 13th push drops the first one.
  problems.push_back(std::string(truncate_chars(line, kMaxProblemChars)));
  while (problems.size() > kMaxProblemLines) problems.pop_front();
}

void push_download(std::deque<DownloadRecord>& downloads, DownloadRecord record) {
  downloads.push_back(std::move(record));
  while (downloads.size() > kMaxDownloads) downloads.pop_front();
}

std::optional<std::size_t> find_download(const std::deque<DownloadRecord>& downloads,
                                         std::string_view guid) {
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    if (downloads[i].guid == guid) return i;
  }
  return std::nullopt;
}

std::optional<std::string> request_method_by_id(const std::optional<std::string>& request_id,
                                                const std::deque<NetworkRecord>& network) {
  if (!request_id) return std::nullopt;
  // The search runs from the front, so with duplicate ids the oldest record's method is returned.
  auto it = std::find_if(network.begin(), network.end(),
                         [&](const NetworkRecord& r) { return r.request_id == *request_id; });
  if (it == network.end()) return std::nullopt;
  return it->method;
}

void adopt_main_frame(TabState& tab, const Json& frame) {
  const std::string* id = json_text(frame, "id");
  const std::string* url = json_text(frame, "url");
  // prepare_target may pass a null Json; then no id or URL is taken and main_frame_id keeps its
  // earlier value, empty for a fresh tab.
  if (id && url) {
    tab.main_frame_id = *id;
    tab.url = *url;
    // The fragment is appended as given, with no separator added.
    if (const std::string* fragment = json_text(frame, "urlFragment")) tab.url += *fragment;
  }
  // inflight is not cleared, so XHR and Fetch requests still running carry over to the new page.
  tab.network.clear();
  tab.problems.clear();
  tab.request_urls.clear();
  tab.problem_count = 0;
  tab.failed_count = 0;
}

bool update_tab_text(std::optional<std::string> new_text, bool report, std::string& field) {
  if (!new_text) return false;
  bool changed = field != *new_text;
  field = std::move(*new_text);
  // For example, field "a" and new text "a" stores "a" and returns false; new text "b" with report
  // false stores "b" but still returns false.
  return report && changed;
}

std::optional<std::string> remote_object_text(const Json& remote_object) {
  if (const std::string* value = json_text(remote_object, "value")) return *value;
  if (const std::string* description = json_text(remote_object, "description"))
    return *description;
  return std::nullopt;
}

std::optional<std::string> join_value_texts(const Json* args) {
  if (args == nullptr || !args->is_array()) return std::nullopt;
  std::string joined;
  bool first = true;
  // Only the first two entries are read; an entry with no usable text is skipped without adding a
  // space, and an array with none yields an empty text rather than none.
  for (std::size_t i = 0; i < args->size() && i < 2; ++i) {
    auto text = remote_object_text((*args)[i]);
    if (!text) continue;
    if (!first) joined += ' ';
    joined += *text;
    first = false;
  }
  return joined;
}

}  // namespace vorn
