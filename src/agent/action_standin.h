#pragma once

// Temporary stand-in for the request model until it lands: keeps the op's
// position and the value it was read from.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json.h"

namespace vorn {

struct Action {
  size_t kind = 0;
  Json value;
  size_t index() const { return kind; }
};

inline Result<Action> deserialize_action(const Json& value) {
  static constexpr std::array<std::string_view, 26> kOps = {
      "state", "inspect", "screenshot", "hover", "navigate", "click", "type",
      "press", "scroll", "wait", "eval", "read", "assert", "fill", "upload",
      "drag", "tabs", "network", "emulate", "evidence", "replay", "cookies",
      "storage", "expect", "explore", "close"};
  if (value.is_number_integer())
    return Error("invalid type: integer `" + value.dump() + "`, expected internally tagged enum Action");
  if (!value.is_object() || !value.contains("op") || !value["op"].is_string())
    return Error("missing field `op`");
  const auto& op = value["op"].get_ref<const std::string&>();
  for (size_t i = 0; i < kOps.size(); ++i)
    if (op == kOps[i]) return Action{i, value};
  return Error("unknown variant `" + op + "`");
}

}  // namespace vorn
