#pragma once

// Stored inspections and the differences between them. Every inspection is
// kept under an id ("s" and a number from the reference counter) so that a
// later one can answer with only what changed.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/ax_node.h"
#include "agent/request_records.h"
#include "support/json.h"

namespace vorn {

inline constexpr std::size_t kMaxSnapshots = 8;

struct InspectSnapshot {
  std::string id{};
  std::vector<AxNode> nodes{};  // in listing order, with their references
  std::string query{};          // lowercased
  std::uint64_t limit = 0;    // clamped to 1..=150
  bool interactive = false;
  bool truncated = false;
};

// Oldest first, at most kMaxSnapshots, ids unique.
struct SnapshotHistory {
  std::deque<InspectSnapshot> entries;

  bool empty() const { return entries.empty(); }
  void clear() { entries.clear(); }
  const InspectSnapshot* newest() const { return entries.empty() ? nullptr : &entries.back(); }
};

// Snapshots answer for each other only when taken with the same filter.
bool same_filter(const InspectSnapshot& a, const InspectSnapshot& b);

// The baseline id that "since" names: none when absent; for "auto" the id of
// the newest snapshot taken with `current`'s filter, if any; any other text
// as it is. Call before `current` is stored.
std::optional<std::string> resolve_since(const SnapshotHistory& history,
                                         const std::optional<std::string>& since,
                                         const InspectSnapshot& current);

// Stores `current` (whose id is ignored) and returns its id. When the newest
// snapshot already holds the same nodes, filter and truncation its id is
// reused and nothing is stored; otherwise `counter` goes up by one for the
// new id and the oldest snapshot beyond kMaxSnapshots is dropped.
std::string store_snapshot(SnapshotHistory& history, std::uint64_t& counter,
                           InspectSnapshot current);

// Adds to `result` the answer against the stored snapshot `baseline_id`:
// "changed" false, or "changed" true with the removed and added nodes (and
// "reordered"). Returns false, adding nothing, when no stored snapshot has
// that id and `current`'s filter: the caller then answers with a reset.
bool add_difference(Json& result, const SnapshotHistory& history, std::string_view baseline_id,
                    const InspectSnapshot& current, Format format);

}  // namespace vorn
