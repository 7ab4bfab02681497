#pragma once

// One node of the browser's accessibility tree as inspection keeps it, and
// the rules for reading it from an "Accessibility.getFullAXTree" reply.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json.h"

namespace vorn {

// Names longer than this many characters are cut, with nothing appended.
inline constexpr std::size_t kMaxAxNameChars = 180;

struct AxNode {
  std::string role;  // as the browser reports it, one of the kept roles
  std::string name;  // whitespace-collapsed and cut
  std::optional<std::string> ref;
  bool focused = false;
  bool disabled = false;

  bool operator==(const AxNode&) const = default;
};

struct AxNodeHash {
  std::size_t operator()(const AxNode& node) const;
};

// The kept roles and what inspection does with them.
struct AxRole {
  std::string_view role;
  std::string_view word;  // shown in text lines
  bool operable;          // can carry a reference
};

// The kept role named exactly `role`, if any.
const AxRole* kept_ax_role(std::string_view role);

// The kept role of a node that is not ignored; null when the node is skipped
// for its role alone.
const AxRole* ax_node_role(const Json& node);

// The node's name, collapsed and cut; nothing for a heading or text without
// a name.
std::optional<std::string> read_ax_name(const Json& node, const AxRole& role);

// Reads one node of the reply: nothing when its role is not a kept text role,
// when it is ignored, or when it is a heading or text without a name. The
// result has no reference yet.
std::optional<AxNode> read_ax_node(const Json& node);
// As above for a node whose role `ax_node_role` already found.
std::optional<AxNode> read_ax_node(const Json& node, const AxRole& role);

// The node's "backendDOMNodeId" when that is a non-negative JSON integer.
std::optional<std::uint64_t> backend_node_id(const Json& node);

// {"disabled"?, "focused", "name", "ref"?, "role"} with the raw role.
Json ax_node_json(const AxNode& node);

// `[e12] button "Save" (focused) (disabled)`: reference prefix, role word,
// the name as a JSON string literal, state suffixes; absent parts left out.
std::string format_ax_line(const AxNode& node);

// True when `read_ax_node` keeps `node` and its lowercased name, or else its
// lowercased role, contains `lowercased_text`.
bool ax_node_matches_text(const Json& node, std::string_view lowercased_text);
// The same test on a node already read.
bool ax_text_matches(std::string_view name, const AxRole& role, std::string_view lowercased_text);

}  // namespace vorn
