/*
 * Keeps recent inspections and answers a new one with its difference from a stored baseline. Nodes
 * are compared by value through pointer sets built over the snapshots' own vectors. The sets
 * borrow those vectors, so they live only inside add_difference. resolve_since must run before
 * store_snapshot, because storing may reuse or evict the entry "auto" would pick.
 */
#include "agent/snapshot_history.h"

#include <unordered_set>

namespace vorn {
namespace {

// Hashing and equality go through the pointer, so two equal nodes at different addresses count as
// the same member.
struct NodePtrHash {
  std::size_t operator()(const AxNode* node) const { return AxNodeHash{}(*node); }
};
struct NodePtrEqual {
  bool operator()(const AxNode* a, const AxNode* b) const { return *a == *b; }
};
using NodeSet = std::unordered_set<const AxNode*, NodePtrHash, NodePtrEqual>;

NodeSet node_set(const std::vector<AxNode>& nodes) {
  // The size is only a bucket-count hint. Equal nodes within one list collapse to a single entry.
  NodeSet set(nodes.size() * 2);
  for (const AxNode& node : nodes) set.insert(&node);
  return set;
}

// The nodes of `nodes` that `other` does (or does not) hold, in order.
std::vector<const AxNode*> select(const std::vector<AxNode>& nodes, const NodeSet& other,
                                  bool held) {
  std::vector<const AxNode*> out;
  for (const AxNode& node : nodes) {
    // With held true this keeps the nodes present on both sides; with held false, the nodes found
    // only in `nodes`.
    if (other.contains(&node) == held) out.push_back(&node);
  }
  return out;
}

bool same_order(const std::vector<const AxNode*>& a, const std::vector<const AxNode*>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares node contents position by position, not addresses.
    if (!(*a[i] == *b[i])) return false;
  }
  return true;
}

}  // namespace

bool same_filter(const InspectSnapshot& a, const InspectSnapshot& b) {
  return a.query == b.query && a.limit == b.limit && a.interactive == b.interactive;
}

std::optional<std::string> resolve_since(const SnapshotHistory& history,
                                         const std::optional<std::string>& since,
                                         const InspectSnapshot& current) {
  if (!since) return std::nullopt;
  // Any other text is returned unchecked; add_difference later finds whether a matching snapshot
  // exists.
  if (*since != "auto") return *since;
  // Walking from the back finds the newest snapshot with the same filter first.
  for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
    if (same_filter(*it, current)) return it->id;
  }
  return std::nullopt;
}

std::string store_snapshot(SnapshotHistory& history, std::uint64_t& counter,
                           InspectSnapshot current) {
  const InspectSnapshot* newest = history.newest();
  // An inspection identical to the newest one reuses its id and leaves the counter untouched, so
  // repeating an inspection stores nothing.
  if (newest != nullptr && newest->nodes == current.nodes && same_filter(*newest, current) &&
      newest->truncated == current.truncated)
    return newest->id;
  ++counter;
  current.id = "s" + std::to_string(counter);
  history.entries.push_back(std::move(current));
  while (history.entries.size() > kMaxSnapshots) history.entries.pop_front();
  return history.entries.back().id;
}

bool add_difference(Json& result, const SnapshotHistory& history, std::string_view baseline_id,
                    const InspectSnapshot& current, Format format) {
  const InspectSnapshot* baseline = nullptr;
  for (const InspectSnapshot& stored : history.entries) {
    // Ids are unique, so at most one entry matches, and only when its filter also matches.
    if (stored.id == baseline_id && same_filter(stored, current)) baseline = &stored;
  }
  if (baseline == nullptr) return false;
  if (baseline->nodes == current.nodes && baseline->truncated == current.truncated) {
    result["changed"] = false;
    return true;
  }
  result["changed"] = true;

  const NodeSet before = node_set(baseline->nodes);
  const NodeSet after = node_set(current.nodes);
  // Example: baseline [A,B,C] and current [C,B,D] give removed [A] and added [D]. The common nodes
  // read [B,C] before and [C,B] after, so "reordered" is set.
  const auto removed = select(baseline->nodes, after, false);
  const auto added = select(current.nodes, before, false);
  if (!same_order(select(baseline->nodes, after, true), select(current.nodes, before, true)))
    result["reordered"] = true;

  // When only the order or truncation changed, both lists or the text come out empty while
  // "changed" is still true.
  if (format == Format::kJson) {
    Json removed_items = Json::array();
    for (const AxNode* node : removed) removed_items.push_back(ax_node_json(*node));
    Json added_items = Json::array();
    for (const AxNode* node : added) added_items.push_back(ax_node_json(*node));
    result["removed"] = std::move(removed_items);
    result["added"] = std::move(added_items);
  } else {
    std::string text;
    // Removed lines come first, then added ones, joined by newlines with none trailing.
    for (const AxNode* node : removed) {
      if (!text.empty()) text += '\n';
      text += "- " + format_ax_line(*node);
    }
    for (const AxNode* node : added) {
      if (!text.empty()) text += '\n';
      text += "+ " + format_ax_line(*node);
    }
    result["text"] = std::move(text);
  }
  return true;
}

}  // namespace vorn
