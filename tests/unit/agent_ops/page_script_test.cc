/*
 * Tests the helpers that build runtime evaluation requests and read their replies. evaluate_params
 * and call_function_params produce command parameters, and exception_text picks a short message
 * from exception details. finish_evaluation combines the call's Result with a page counter taken
 * before and after to yield a value or an error. json_text_expression and read_json_text carry
 * values through the page as JSON text capped at 16 KiB.
 */
#include "agent_ops/page_script.h"

#include <gtest/gtest.h>

#include <string>

namespace vorn {
namespace {

constexpr const char* kPageChanged = "page changed during evaluation; retry on the current page";

TEST(PageScript, ReadOnlyAndWritableParameters) {
  // Read-only mode sets throwOnSideEffect true and leaves out awaitPromise; writable mode awaits
  // promises and allows side effects. Both return by value, stay silent and pass the timeout
  // through.
  EXPECT_EQ(evaluate_params("1+1", 1000, ScriptMode::kReadOnly),
            Json::parse(R"({"expression":"1+1","returnByValue":true,"throwOnSideEffect":true,
                            "timeout":1000,"silent":true})"));
  EXPECT_EQ(evaluate_params("run", 250, ScriptMode::kWritable),
            Json::parse(R"({"expression":"run","returnByValue":true,"awaitPromise":true,
                            "throwOnSideEffect":false,"timeout":250,"silent":true})"));
}

TEST(PageScript, CallFunctionParametersWrapEachArgumentInOrder) {
  // Each argument is wrapped as {"value": ...} in order, and an empty list still yields an empty
  // "arguments" array.
  EXPECT_EQ(call_function_params("obj-1", "function(a, b) { return a; }", {Json(1), Json("x")}),
            Json::parse(R"({"functionDeclaration":"function(a, b) { return a; }",
                            "objectId":"obj-1","arguments":[{"value":1},{"value":"x"}],
                            "returnByValue":true,"silent":true})"));
  EXPECT_EQ(call_function_params("o", "function() {}", {})["arguments"], Json::array());
}

TEST(PageScript, ExceptionTextPrefersDescriptionThenTextAndCutsAt250Characters) {
  const std::string long_text(300, 'x');
  std::string accented;
  for (int i = 0; i < 260; ++i) accented += "\xc3\xa9";  // é: two bytes, one character
  std::string accented_250;
  for (int i = 0; i < 250; ++i) accented_250 += "\xc3\xa9";
  struct Case {
    const char* name;
    Json details;
    std::string text;
  };
  // The description is used only when it is a string, then text, then "evaluation failed". The cut
  // counts UTF-8 characters, so 260 two-byte characters become 250 characters (500 bytes).
  const Case cases[] = {
      {"description", {{"exception", {{"description", "ReferenceError: q"}}}, {"text", "Uncaught"}},
       "ReferenceError: q"},
      {"description not a text", {{"exception", {{"description", 5}}}, {"text", "Uncaught"}},
       "Uncaught"},
      {"no exception object", {{"text", "Uncaught"}}, "Uncaught"},
      {"neither", {{"exception", {{"type", "object"}}}}, "evaluation failed"},
      {"not an object", Json(nullptr), "evaluation failed"},
      {"300 characters", {{"exception", {{"description", long_text}}}}, std::string(250, 'x')},
      {"characters, not bytes", {{"text", accented}}, accented_250},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exception_text(c.details), c.text);
  }
}

TEST(PageScript, FinishingAnEvaluation) {
  const Json value_reply = Json::parse(R"({"result":{"type":"number","value":2}})");
  struct Case {
    const char* name;
    Result<Json> reply;
    std::uint64_t after;
    std::optional<Json> value;
    std::string error;
  };
  // The counter before is 4, so after=5 means the document was replaced. Precedence: a failed
  // call, then the replaced document, then any exceptionDetails key even if null, then
  // result.value. A missing value, as for undefined, no result or an empty result, gives null.
  const Case cases[] = {
      {"value", value_reply, 4, Json(2), ""},
      {"undefined has no value", Json::parse(R"({"result":{"type":"undefined"}})"), 4,
       Json(nullptr), ""},
      {"no result", Json(nullptr), 4, Json(nullptr), ""},
      {"empty result", Json::object(), 4, Json(nullptr), ""},
      {"object value copied", Json::parse(R"({"result":{"value":{"a":[1]}}})"), 4,
       Json::parse(R"({"a":[1]})"), ""},
      {"exception", Json::parse(R"({"result":{},"exceptionDetails":{"text":"Uncaught"}})"), 4,
       std::nullopt, "Uncaught"},
      {"exception key, whatever its value", Json::parse(R"({"exceptionDetails":null})"), 4,
       std::nullopt, "evaluation failed"},
      {"document replaced", value_reply, 5, std::nullopt, kPageChanged},
      {"document replaced wins over an exception",
       Json::parse(R"({"exceptionDetails":{"text":"Uncaught"}})"), 5, std::nullopt, kPageChanged},
      {"call failure wins", Error("timed out waiting for Runtime.evaluate"), 5, std::nullopt,
       "timed out waiting for Runtime.evaluate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = finish_evaluation(c.reply, 4, c.after);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *c.value);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(PageScript, JsonTextExpressionWrapsOnItsOwnLines) {
  // The expression sits on its own lines, so a trailing // comment cannot swallow the closing
  // brackets; unlike eval_expression, no slice is added.
  EXPECT_EQ(json_text_expression("a // note"), "(JSON.stringify((\na // note\n)) ?? 'null')");
}

TEST(PageScript, ReadingJsonTextUpTo16KiB) {
  EXPECT_EQ(*read_json_text(Json("{\"a\":[1,true]}")), Json::parse(R"({"a":[1,true]})"));
  EXPECT_EQ(*read_json_text(Json("null")), Json(nullptr));

  // 16382 characters plus two quotes is 16384 bytes, the largest accepted; the 16385-byte case
  // below is refused.
  const std::string at_limit = "\"" + std::string(16382, 'a') + "\"";  // 16,384 bytes
  ASSERT_EQ(at_limit.size(), 16384u);
  EXPECT_EQ(*read_json_text(Json(at_limit)), Json(std::string(16382, 'a')));

  struct Case {
    const char* name;
    Json value;
    std::string error;
  };
  const Case cases[] = {
      {"number", Json(2), "expression did not return JSON"},
      {"null", Json(nullptr), "expression did not return JSON"},
      {"16,385 bytes", Json("\"" + std::string(16383, 'a') + "\""),
       "expression output exceeds 16 KiB"},
      {"not JSON", Json("{"), parse_json_lenient("{").error().message()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_json_text(c.value);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message(), c.error);
  }
}

}  // namespace
}  // namespace vorn
