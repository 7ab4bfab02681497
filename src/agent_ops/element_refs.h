#pragma once

// Reference names for elements the ops find by selector, and the way back
// from a name to its node.

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/ref_table.h"
#include "support/error.h"

namespace vorn {

inline constexpr std::string_view kUnknownRefMessage =
    "unknown or stale ref; inspect the current page and retry";

// The node's reference, minting the next "e{counter}" when it has none.
inline std::string element_ref(RefTable& table, std::uint64_t backend_node_id) {
  if (auto it = table.refs.find(backend_node_id); it != table.refs.end()) return it->second;
  std::string name = "e" + std::to_string(++table.counter);
  table.refs.emplace(backend_node_id, name);
  return name;
}

// The node named by `name`, compared byte for byte.
inline Result<std::uint64_t> element_for_ref(const RefTable& table, std::string_view name) {
  for (const auto& [node, ref] : table.refs) {
    if (ref == name) return node;
  }
  return Error(std::string(kUnknownRefMessage));
}

}  // namespace vorn
