/*
 * Names elements "e1", "e2", … by backend node id, resolves a name back to its node, and trims the
 * table once it grows too large. Minting draws on the table's shared counter, so numbers only
 * grow. prune_if_full decides when to trim and how far back counts as recent. prune_ref_table then
 * removes the rest, except the references the current listing still shows.
 */
#include "agent/ref_table.h"

#include <limits>
#include <optional>
#include <unordered_set>

namespace vorn {
namespace {

// The number after a reference's first character: decimal digits after at
// most one "+", within 64 bits.
std::optional<std::uint64_t> ref_number(std::string_view name) {
  // The first character is dropped whatever it is, so "e12" gives 12 and "e+7" gives 7, while "e"
  // or "e+" gives none.
  if (name.empty()) return std::nullopt;
  std::string_view digits = name.substr(1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects a digit that would push value * 10 + digit past 2^64 - 1, so an overlong number
    // reads as unreadable rather than wrapping.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string ref_for_backend_node(RefTable& table, std::uint64_t backend_node_id) {
  // try_emplace inserts an empty name only for a new node id; a known node keeps its name and the
  // counter does not move.
  auto [it, inserted] = table.refs.try_emplace(backend_node_id);
  if (inserted) it->second = "e" + std::to_string(++table.counter);
  return it->second;
}

Result<std::uint64_t> lookup_ref(const RefTable& table, std::string_view name) {
  // The map is keyed by node id, so finding a name means scanning every entry.
  for (const auto& [node_id, ref] : table.refs) {
    if (ref == name) return node_id;
  }
  return Error("unknown or stale ref; inspect the current page and retry");
}

void prune_ref_table(std::unordered_map<std::uint64_t, std::string>& refs, std::uint64_t threshold,
                     std::span<const AxNode> current) {
  std::unordered_set<std::string_view> shown;
  for (const AxNode& node : current) {
    if (node.ref) shown.insert(*node.ref);
  }
  std::erase_if(refs, [&](const auto& entry) {
    const std::optional<std::uint64_t> number = ref_number(entry.second);
    // Recent references are always kept; unreadable names fall through to the shown test like old
    // ones.
    if (number && *number > threshold) return false;
    return !shown.contains(entry.second);
  });
}

void prune_if_full(RefTable& table, std::span<const AxNode> current) {
  if (table.refs.size() <= kMaxRefsBeforePrune) return;
  // With counter 1000 the threshold is 550, keeping e551 to e1000. Below 450 the threshold is 0,
  // and since minting increments first, every readable name is then kept.
  const std::uint64_t threshold =
      table.counter < kRecentRefNumbers ? 0 : table.counter - kRecentRefNumbers;
  prune_ref_table(table.refs, threshold, current);
}

}  // namespace vorn
