#pragma once

// The session's record of what the agent asked and what it was told: one
// numbered entry per answered request, newest kept, long texts clipped.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "support/json.h"

namespace vorn {

// Whether a request could change the page (act) or only looked (explore).
enum class EntryKind { act, explore };

// "act" or "explore".
std::string_view entry_kind_name(EntryKind kind);

struct JournalEntry {
  Json request;   // as the agent sent it, clipped
  Json response;  // the whole reply envelope, clipped
  std::uint64_t seq = 0;
  std::uint64_t elapsed_ms = 0;  // since the journal started
  std::uint64_t duration_ms = 0;
  EntryKind kind = EntryKind::explore;
};

inline constexpr std::size_t kMaxJournalEntries = 500;
// Strings longer than this many characters are clipped in journaled copies.
inline constexpr std::size_t kJournalClipChars = 400;

// Invariant: the `seq` of `entries` are consecutive and the newest equals
// `sequence`; entries change after appending only in their `kind`.
struct Journal {
  std::deque<JournalEntry> entries;  // oldest first
  std::chrono::steady_clock::time_point started_at;
  std::uint64_t started_ms = 0;  // wall clock at `started_at`, ms since the Unix epoch
  std::uint64_t sequence = 0;    // the last number given; 0 before the first entry
};

// An empty journal started now.
Journal new_journal();
// An empty journal started at the given readings of both clocks; a wall
// clock before the Unix epoch counts as the epoch.
Journal new_journal(std::chrono::steady_clock::time_point started_at,
                    std::chrono::system_clock::time_point wall_clock);

// Journals one answered request (an action object or a batch array) with its
// reply. A lone evidence request is not journaled and takes no number, so
// reading the journal never adds to it. Keeps the kMaxJournalEntries newest.
void append_journal_entry(Journal& journal, Json request, const Json& response,
                          std::uint64_t duration_ms);
// As above, with `now` as the moment of appending.
void append_journal_entry(Journal& journal, Json request, const Json& response,
                          std::uint64_t duration_ms, std::chrono::steady_clock::time_point now);

// True when one action (a JSON object) is an act.
bool is_act_request(const Json& action);
// True when a request holds no act: an object that is no act, or an array in
// which no item is; any other value too.
bool is_observation_request(const Json& request);

// {"i","kind","ms","request","response","t+"}.
Json journal_entry_json(const JournalEntry& entry);

// A copy in which every string value longer than kJournalClipChars characters
// is cut to that many and marked "…<+N chars>"; keys are never clipped.
Json clip_json_strings(const Json& value);

// The journal's start as "YYYY-MM-DDThh:mm:ss.mmmZ" (UTC).
std::string format_utc_timestamp(const Journal& journal);

}  // namespace vorn
