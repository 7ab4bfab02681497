#pragma once

// Small hand-written "Accessibility.getFullAXTree" replies for tests, shaped
// like the browser's: role and name as {"type","value"}, properties as
// {"name","value":{"type","value"}}.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.h"

namespace vorn::test {

inline Json ax(std::string_view role, std::string_view name) {
  Json node = {{"ignored", false},
               {"nodeId", "1"},
               {"role", {{"type", "role"}, {"value", role}}},
               {"name", {{"type", "computedString"}, {"value", name}}}};
  return node;
}

// A node of an operable role with its backend DOM node id.
inline Json ax(std::string_view role, std::string_view name, std::int64_t backend_id) {
  Json node = ax(role, name);
  node["backendDOMNodeId"] = backend_id;
  return node;
}

// `node` with the boolean properties named in `flags` set to true.
inline Json with_flags(Json node, std::initializer_list<const char*> flags) {
  Json properties = Json::array();
  properties.push_back({{"name", "focusable"}, {"value", {{"type", "booleanOrUndefined"}, {"value", true}}}});
  for (const char* flag : flags)
    properties.push_back({{"name", flag}, {"value", {{"type", "booleanOrUndefined"}, {"value", true}}}});
  node["properties"] = std::move(properties);
  return node;
}

inline Json ax_reply(std::vector<Json> nodes) {
  Json reply = Json::object();
  reply["nodes"] = Json(std::move(nodes));
  return reply;
}

// A page titled `title` with `count` buttons "b1", "b2", … whose backend ids
// are 1000 + their number.
inline Json buttons_page(int count, std::string_view title = "Page") {
  std::vector<Json> nodes = {ax("RootWebArea", title, 1)};
  for (int i = 1; i <= count; ++i)
    nodes.push_back(ax("button", "b" + std::to_string(i), 1000 + i));
  return ax_reply(std::move(nodes));
}

}  // namespace vorn::test
