#pragma once

// Everything the session knows about the browser and the agent's work, with
// the small bounded operations on it. The session loop owns one SessionState
// for the whole session; everything runs on one thread.
//
// Tabs may be added or removed by the CDP event handler during any wait for
// the browser, so code that suspends must not hold a TabState& (or an
// iterator) across the wait: keep the session id and look the tab up again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "agent/frame_registry.h"
#include "agent/frame_store.h"
#include "agent/ref_table.h"
#include "explore/exploration.h"
#include "journal/journal.h"
#include "support/json.h"

namespace vorn {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMaxNetworkRecords = 50;
inline constexpr std::size_t kMaxRecordUrlChars = 2000;
inline constexpr std::size_t kMaxProblemLines = 12;
inline constexpr std::size_t kMaxProblemChars = 160;
inline constexpr std::size_t kMaxDownloads = 20;

// The session viewport in CSS pixels, applied whenever a tab is activated.
struct Viewport {
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
};

// One request in a tab's network log.
struct NetworkRecord {
  std::optional<std::int64_t> status;
  std::optional<std::uint64_t> encoded_data_length;
  std::string request_id;
  std::string method;
  std::string url;  // at most kMaxRecordUrlChars characters
  std::string resource_type;
  std::string document_url;  // at most kMaxRecordUrlChars characters
  std::optional<std::string> failure;
};

// A record for a request just sent; both URLs are cut to kMaxRecordUrlChars.
NetworkRecord new_network_record(std::string request_id, std::string method, std::string_view url,
                                 std::string resource_type, std::string_view document_url);

// One download of the session; its file lands in the session directory.
struct DownloadRecord {
  std::string guid;
  std::string suggested_filename = "download";
  std::string state = "started";  // "started", "inProgress", "completed" or "canceled"
  std::uint64_t received_bytes = 0;
};

// One browser page.
struct TabState {
  std::string session_id;
  std::string url = "about:blank";
  std::string main_frame_id;
  std::vector<std::pair<std::uint64_t, std::string>> pending_setup;  // command id, method
  std::deque<NetworkRecord> network;                                 // oldest first
  std::deque<std::string> problems;                                  // oldest first
  std::uint32_t problem_count = 0;
  std::uint32_t failed_count = 0;
  SteadyTime last_activity;  // latest start or end of an XHR or Fetch request
  std::optional<SteadyTime> popup_gesture_at;
  std::unordered_set<std::string> inflight;                    // XHR and Fetch request ids
  std::unordered_map<std::string, std::string> request_urls;  // request id -> full URL
};

TabState new_tab_state(std::string session_id, SteadyTime now = std::chrono::steady_clock::now());

// Invariant while the session runs: `tabs` is not empty and `current` indexes
// it. Losing the last tab ends the session.
struct SessionState {
  std::optional<std::uint64_t> pending_navigation;  // id of the start-URL "Page.navigate"
  std::vector<TabState> tabs;
  RefTable refs;
  FrameRegistry frame_registry;
  FrameStore frame_store;
  std::deque<DownloadRecord> downloads;  // oldest first, at most kMaxDownloads
  Journal journal;
  std::optional<std::string> status = "Starting Chrome\u2026";
  std::optional<std::string> latest_screenshot;  // base64 PNG
  std::optional<std::filesystem::path> session_dir;
  std::optional<Exploration> exploration;
  std::size_t current = 0;
  std::uint64_t blocked_count = 0;
  std::uint64_t page_generation = 0;  // raised whenever the current page is replaced
  std::optional<std::pair<std::uint32_t, std::uint32_t>> emulated_viewport;  // width, height
  bool agent_eval = false;
  bool blocking = false;
};

// A session whose only tab is the first attached page.
SessionState new_session_state(std::string first_session_id);

// The index of the tab with this CDP session id, if any.
std::optional<std::size_t> tab_index(const SessionState& state, std::string_view session_id);

// The current document was replaced: raises `page_generation` and forgets the
// references and snapshots; the reference counter keeps counting.
void reset_ref_table(SessionState& state);

// Appends `line` cut to kMaxProblemChars characters, keeping the
// kMaxProblemLines newest lines.
void push_problem(std::deque<std::string>& problems, std::string line);

// Appends a download, keeping the kMaxDownloads newest.
void push_download(std::deque<DownloadRecord>& downloads, DownloadRecord record);

// The index of the first download with exactly this guid.
std::optional<std::size_t> find_download(const std::deque<DownloadRecord>& downloads,
                                         std::string_view guid);

// The method of the oldest record with this request id.
std::optional<std::string> request_method_by_id(const std::optional<std::string>& request_id,
                                                const std::deque<NetworkRecord>& network);

// The tab's main frame navigated to `frame` (a CDP Frame object): takes its id
// and URL (with "urlFragment") when both are texts, and always starts the
// page's logs and counts afresh. In-flight requests carry over.
void adopt_main_frame(TabState& tab, const Json& frame);

// Stores `new_text` in `field` when given. True only when `report` is asked
// and the text changed.
bool update_tab_text(std::optional<std::string> new_text, bool report, std::string& field);

// A RemoteObject's "value" when that is a text, else its "description" when
// that is a text.
std::optional<std::string> remote_object_text(const Json& remote_object);

// The texts of at most the first two RemoteObjects of `args`, joined by one
// space; none when `args` is null (absent).
std::optional<std::string> join_value_texts(const Json* args);

}  // namespace vorn
