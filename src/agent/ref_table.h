#pragma once

// The session's element references: "e" and a number, each naming one
// element of the current document by its backend DOM node id.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "agent/ax_node.h"
#include "agent/snapshot_history.h"
#include "support/error.h"

namespace vorn {

// Pruning starts when the table holds more references than this, and keeps
// those minted among the last kRecentRefNumbers numbers of the counter.
inline constexpr std::size_t kMaxRefsBeforePrune = 600;
inline constexpr std::uint64_t kRecentRefNumbers = 450;

// `counter` numbers references and snapshot ids alike and never goes back,
// so names are never reused within a session, not even across resets. A node
// id has at most one name and a name at most one node id.
struct RefTable {
  std::unordered_map<std::uint64_t, std::string> refs;  // backend node id -> name
  SnapshotHistory snapshots;
  std::uint64_t counter = 0;

  // The current document was replaced: every reference and snapshot is stale.
  void forget_document() {
    refs.clear();
    snapshots.clear();
  }

  // The URL changed within the same document: elements are still the same,
  // but earlier snapshots no longer describe the page.
  void forget_snapshots() { snapshots.clear(); }
};

// The node's reference, minting the next "e{counter}" when it has none.
std::string ref_for_backend_node(RefTable& table, std::uint64_t backend_node_id);

// The node id named by `name`, compared byte for byte.
Result<std::uint64_t> lookup_ref(const RefTable& table, std::string_view name);

// Removes every reference numbered at or below `threshold` (or unreadable)
// that none of `current` carries.
void prune_ref_table(std::unordered_map<std::uint64_t, std::string>& refs, std::uint64_t threshold,
                     std::span<const AxNode> current);

// Prunes, when the table has grown past kMaxRefsBeforePrune, back to the
// recent references and those `current` carries.
void prune_if_full(RefTable& table, std::span<const AxNode> current);

}  // namespace vorn
