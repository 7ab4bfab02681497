/*
 * Turns one node of an accessibility-tree reply into an AxNode, and an AxNode back into JSON or a
 * text line. kept_ax_role looks a role up in a fixed table, ax_node_role adds the "ignored" check,
 * read_ax_name collapses and cuts the name, and read_ax_node joins these with the focused and
 * disabled properties. The JSON helpers expect the reply's shape, where a role, a name or a
 * property value sits under a nested "value" key. The hash folds in every field that operator==
 * compares, so equal nodes hash equally.
 */
#include "agent/ax_node.h"

#include <array>
#include <functional>

#include "support/text.h"
#include "support/unicode_text.h"

namespace vorn {
namespace {

// Searched from the top by exact name. The third column marks the roles whose nodes can receive a
// reference. RootWebArea shows as "page"; every other role shows as itself.
constexpr std::array<AxRole, 17> kKeptRoles = {{
    {"RootWebArea", "page", false},
    {"heading", "heading", false},
    {"StaticText", "text", false},
    {"link", "link", true},
    {"button", "button", true},
    {"tab", "tab", true},
    {"radio", "radio", true},
    {"option", "option", true},
    {"switch", "switch", true},
    {"slider", "slider", true},
    {"textbox", "textbox", true},
    {"searchbox", "searchbox", true},
    {"checkbox", "checkbox", true},
    {"combobox", "combobox", true},
    {"menuitem", "menuitem", true},
    {"menuitemradio", "menuitemradio", true},
    {"menuitemcheckbox", "menuitemcheckbox", true},
}};

// object[key]["value"] when that is a text.
const std::string* value_text(const Json& object, std::string_view key) {
  // The returned pointer aims into `object`, so it is valid only while that JSON lives unchanged.
  const Json* outer = json_member(object, key);
  if (outer == nullptr) return nullptr;
  const Json* value = json_member(*outer, "value");
  if (value == nullptr || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

// Some entry of "properties" is named `name` with the JSON value true.
bool has_true_property(const Json& node, std::string_view name) {
  const Json* properties = json_member(node, "properties");
  if (properties == nullptr || !properties->is_array()) return false;
  // Any entry that matches and is true wins, even after an earlier entry of the same name that was
  // false.
  for (const Json& property : *properties) {
    const Json* key = json_member(property, "name");
    if (key == nullptr || !key->is_string() || key->get_ref<const std::string&>() != name) continue;
    const Json* outer = json_member(property, "value");
    // An entry with no inner "value", or with a non-boolean one such as the string "true", does
    // not count.
    const Json* value = outer ? json_member(*outer, "value") : nullptr;
    if (value != nullptr && value->is_boolean() && value->get<bool>()) return true;
  }
  return false;
}

// Shifts of the seed make the order of combining matter, so swapping a node's role and name gives
// a different hash.
void hash_combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t AxNodeHash::operator()(const AxNode& node) const {
  std::hash<std::string_view> text_hash;
  std::size_t seed = text_hash(node.role);
  hash_combine(seed, text_hash(node.name));
  // An absent ref still mixes in a fixed constant, so the hash of a node without a ref differs
  // from that of a ref that hashes to zero.
  hash_combine(seed, node.ref ? text_hash(*node.ref) : 0x51ed27);
  // Both flags packed into one value from 0 to 3; focused and disabled together give 3.
  hash_combine(seed, (node.focused ? 1u : 0u) | (node.disabled ? 2u : 0u));
  return seed;
}

// Case-sensitive: "Heading" finds nothing. The pointer aims into the static table, so it never
// dangles.
const AxRole* kept_ax_role(std::string_view role) {
  for (const AxRole& kept : kKeptRoles) {
    if (kept.role == role) return &kept;
  }
  return nullptr;
}

const AxRole* ax_node_role(const Json& node) {
  const std::string* role = value_text(node, "role");
  if (role == nullptr) return nullptr;
  const AxRole* kept = kept_ax_role(*role);
  if (kept == nullptr) return nullptr;
  // A missing or non-boolean "ignored" means the node is not ignored.
  if (const Json* ignored = json_member(node, "ignored");
      ignored != nullptr && ignored->is_boolean() && ignored->get<bool>())
    return nullptr;
  return kept;
}

std::optional<std::string> read_ax_name(const Json& node, const AxRole& role) {
  const std::string* raw_name = value_text(node, "name");
  // A missing or non-text name reads as empty.
  std::string name = raw_name ? collapse_white_space(*raw_name) : std::string();
  // Only headings and texts are dropped for an empty name; a nameless button or page is still
  // read.
  if (name.empty() && (role.role == "heading" || role.role == "StaticText")) return std::nullopt;
  // Keeps the byte length of the cut prefix, so a 200-character name keeps its first 180
  // characters.
  name.resize(truncate_chars(name, kMaxAxNameChars).size());
  return name;
}

std::optional<AxNode> read_ax_node(const Json& node, const AxRole& role) {
  std::optional<std::string> name = read_ax_name(node, role);
  if (!name) return std::nullopt;
  AxNode result;
  result.role = role.role;
  result.name = std::move(*name);
  // The page root is never marked focused, whatever the browser reports for it.
  result.focused = role.role != "RootWebArea" && has_true_property(node, "focused");
  result.disabled = has_true_property(node, "disabled");
  return result;
}

std::optional<AxNode> read_ax_node(const Json& node) {
  const AxRole* role = ax_node_role(node);
  if (role == nullptr) return std::nullopt;
  return read_ax_node(node, *role);
}

std::optional<std::uint64_t> backend_node_id(const Json& node) {
  const Json* id = json_member(node, "backendDOMNodeId");
  if (id == nullptr) return std::nullopt;
  // Both integer kinds are accepted; a float such as 5.0, a negative number or a string yields
  // nothing.
  if (id->is_number_unsigned()) return id->get<std::uint64_t>();
  if (id->is_number_integer() && id->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(id->get<std::int64_t>());
  return std::nullopt;
}

Json ax_node_json(const AxNode& node) {
  // "focused", "name" and "role" are always set; "disabled" appears only when true and "ref" only
  // once one was given.
  Json object = Json::object();
  if (node.disabled) object["disabled"] = true;
  object["focused"] = node.focused;
  object["name"] = node.name;
  if (node.ref) object["ref"] = *node.ref;
  object["role"] = node.role;
  return object;
}

std::string format_ax_line(const AxNode& node) {
  std::string line;
  if (node.ref) {
    line += '[';
    line += *node.ref;
    line += "] ";
  }
  const AxRole* role = kept_ax_role(node.role);
  // A role missing from the table prints as the browser gave it.
  line += role ? role->word : std::string_view(node.role);
  if (!node.name.empty()) {
    line += ' ';
    // Written as a JSON string literal, so quotes and line breaks in the name do not break the
    // single line.
    line += to_json_line(Json(node.name));
  }
  if (node.focused) line += " (focused)";
  if (node.disabled) line += " (disabled)";
  return line;
}

bool ax_node_matches_text(const Json& node, std::string_view lowercased_text) {
  const AxRole* role = ax_node_role(node);
  if (role == nullptr) return false;
  // Reads only the name, since the match needs neither focus nor disabled state.
  std::optional<std::string> name = read_ax_name(node, *role);
  return name && ax_text_matches(*name, *role, lowercased_text);
}

bool ax_text_matches(std::string_view name, const AxRole& role, std::string_view lowercased_text) {
  // Either field may match: the query "butt" finds every button even when its name lacks the text.
  return lowered_contains(name, lowercased_text) ||
         lowered_contains(role.role, lowercased_text);
}

}  // namespace vorn
