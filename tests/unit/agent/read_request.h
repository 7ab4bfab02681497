#pragma once

// Small verbs for request-model tests: read a request written as JSON text.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "agent/action.h"
#include "support/json.h"

namespace vorn::testing {

inline Json json(std::string_view text) {
  Result<Json> parsed = parse_json(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? std::move(parsed).value() : Json();
}

// The message reading `text` fails with, or "(read)" when it succeeds.
inline std::string read_error(std::string_view text) {
  Result<Action> action = deserialize_action(json(text));
  if (action.ok()) return "(read)";
  EXPECT_TRUE(action.error().causes().empty());
  return action.error().message();
}

// The action `text` reads as; a failure is reported and gives Close.
inline Action read_ok(std::string_view text) {
  Result<Action> action = deserialize_action(json(text));
  EXPECT_TRUE(action.ok()) << text << ": " << (action.ok() ? "" : action.error().message());
  return action.ok() ? std::move(action).value() : Action(action::Close{});
}

template <class V>
V read_as(std::string_view text) {
  Action a = read_ok(text);
  const V* v = std::get_if<V>(&a);
  EXPECT_NE(v, nullptr) << text << " read as kind " << a.index();
  return v != nullptr ? *v : V{};
}

struct ErrorCase {
  std::string request;
  std::string message;
};

inline void expect_errors(std::initializer_list<ErrorCase> cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(read_error(c.request), c.message);
  }
}

}  // namespace vorn::testing
