/*
 * Checks that every reply envelope becomes one compact JSON line ending in a newline. Keys come
 * out sorted at every level, so a failure prints error before ok. Newlines and quotes in messages
 * are escaped, and any JSON value, null included, may be a result.
 */
#include "agent/reply.h"

#include <gtest/gtest.h>

namespace vorn {
namespace {

TEST(Reply, Envelopes) {
  struct Case {
    Json reply;
    std::string line;
  };
  const Case cases[] = {
      {error_reply_from_str("browser closed"), "{\"error\":\"browser closed\",\"ok\":false}\n"},
      {error_reply_from_string("a\nb \"c\""), "{\"error\":\"a\\nb \\\"c\\\"\",\"ok\":false}\n"},
      {ok_reply(Json{{"b", 1}, {"a", 2}}), "{\"ok\":true,\"result\":{\"a\":2,\"b\":1}}\n"},
      {ok_reply(Json{{"closing", true}}), "{\"ok\":true,\"result\":{\"closing\":true}}\n"},
      {ok_reply(nullptr), "{\"ok\":true,\"result\":null}\n"},
      {ok_reply(Json::array({1.5, "x"})), "{\"ok\":true,\"result\":[1.5,\"x\"]}\n"},
      // Only the top-level message goes to the agent.
      {error_reply(Error("could not bind agent socket /x").caused_by("Permission denied")),
       "{\"error\":\"could not bind agent socket /x\",\"ok\":false}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(format_reply_line(c.reply), c.line);
  }
}

}  // namespace
}  // namespace vorn
