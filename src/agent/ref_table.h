#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "support/json.h"

namespace vorn {

// The recent inspection snapshots. Only emptying is needed so far; what a
// snapshot holds comes with the inspection code.
struct SnapshotHistory {
  std::deque<Json> entries;

  bool empty() const { return entries.empty(); }
  void clear() { entries.clear(); }
};

// The session's element references ("e" and a number), keyed by backend DOM
// node id, with the snapshot history. `counter` numbers references and
// snapshot ids alike and never goes back, so names are never reused within a
// session, not even across resets.
struct RefTable {
  std::unordered_map<std::uint64_t, std::string> refs;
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

}  // namespace vorn
